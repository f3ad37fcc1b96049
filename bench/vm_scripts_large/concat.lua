-- Short-string appends: 3*10^6 statements that append a number and a comma to a text kept short
-- (it starts over past 32 characters): nearly every string made is new and soon garbage.
return function()
    local total = 0
    local s = ""
    for i = 0, 2999999 do
        s = s .. i .. ","
        if #s > 32 then
            total = total + #s
            s = ""
        end
    end
    return total + #s
end
