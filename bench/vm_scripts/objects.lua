local Point = {}
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:dot(o) return self.x * o.x + self.y * o.y end
function Point:move(dx) self.x = self.x + dx end
return function()
    local a, b = Point.new(1.0, 2.0), Point.new(0.5, 0.25)
    local s = 0.0
    for i = 0, 299999 do
        a:move(0.001)
        s = s + a:dot(b)
        if s > 1000.0 then s = s - 1000.0 end
    end
    return math.floor(s)
end
