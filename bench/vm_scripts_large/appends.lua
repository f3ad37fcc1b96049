-- Short-string appends to recurring texts: 3*10^6 statements that append a digit and a comma to a
-- text kept short (it starts over past 32 characters), so the texts made recur and are found again.
return function()
    local total = 0
    local s = ""
    for i = 0, 2999999 do
        s = s .. i % 10 .. ","
        if #s > 32 then
            total = total + #s
            s = ""
        end
    end
    return total + #s
end
