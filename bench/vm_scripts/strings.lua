return function()
    local total = 0
    for i = 0, 99999 do
        local s = "item" .. i .. ":" .. (i * 7)
        total = total + #s
    end
    return total
end
