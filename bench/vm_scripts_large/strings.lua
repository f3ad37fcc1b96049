-- Live strings: 10^6 distinct short strings built and kept in an array, then read back.
return function()
    local n = 1000000
    local kept = {}
    local total = 0
    for i = 0, n - 1 do
        kept[i] = "s" .. i
        total = total + #kept[i]
    end
    for i = 0, n - 1, 7 do
        total = total + #kept[(i * 13) % n]
    end
    return total
end
