-- Recursion: the naive Fibonacci number of 35.
local function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end
return function() return fib(35) end
