-- Array sorting: quicksort of 10^6 pseudo-random ints.
local function quicksort(a, lo, hi)
    while lo < hi do
        local p = a[(lo + hi) // 2]
        local i, j = lo, hi
        while i <= j do
            while a[i] < p do i = i + 1 end
            while a[j] > p do j = j - 1 end
            if i <= j then
                a[i], a[j] = a[j], a[i]
                i = i + 1
                j = j - 1
            end
        end
        if j - lo < hi - i then
            quicksort(a, lo, j)
            lo = i
        else
            quicksort(a, i, hi)
            hi = j
        end
    end
end
return function()
    local n = 1000000
    local a = {}
    local seed = 12345
    for i = 0, n - 1 do
        seed = (seed * 1103515245 + 12345) & 2147483647
        a[i] = seed % 1000000
    end
    quicksort(a, 0, n - 1)
    local unsorted = 0
    for i = 1, n - 1 do
        if a[i - 1] > a[i] then unsorted = unsorted + 1 end
    end
    return unsorted * 1000000 + a[n // 2]
end
