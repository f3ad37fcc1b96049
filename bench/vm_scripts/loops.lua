return function()
    local acc, f = 0, 0.0
    for i = 0, 999 do
        for j = 0, 999 do
            acc = acc + (i * j) % 7
            f = f + 0.5
        end
        f = f * 0.5
    end
    return acc + math.floor(f)
end
