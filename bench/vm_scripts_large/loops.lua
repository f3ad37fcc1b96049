-- Nested int and float loops. The float sums stay exact (halves below 2^20), so 32-bit and 64-bit
-- floats give the same checksum.
return function()
    local si = 0
    for i = 0, 5999 do
        for j = 0, 5999 do
            si = (si + i * j + (j ~ i)) & 1048575
        end
    end
    local sf = 0.0
    for i = 0, 5999 do
        for j = 0, 5999 do
            sf = sf + 0.5
            if sf > 1000.0 then sf = sf - 999.5 end
        end
    end
    return si + math.floor(sf)
end
