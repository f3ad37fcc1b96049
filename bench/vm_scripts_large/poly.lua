-- Polymorphic calls: 10^7 calls through an array of objects of four subclasses, each overriding
-- the method, so that the receiver's class changes from call to call.
local function class(parent)
    local c = {}
    c.__index = c
    if parent then setmetatable(c, {__index = parent}) end
    c.new = function() return setmetatable({}, c) end
    return c
end
local Shape = class()
function Shape:corners(i) return 0 end
local Square = class(Shape)
function Square:corners(i) return 4 end
local Circle = class(Shape)
function Circle:corners(i) return i & 1 end
local Triangle = class(Shape)
function Triangle:corners(i) return 3 + (i & 2) end
local Hexagon = class(Shape)
function Hexagon:corners(i) return 6 - (i & 1) end
return function()
    local shapes = {[0] = Square.new(), Circle.new(), Triangle.new(), Hexagon.new()}
    local sum = 0
    for i = 0, 9999999 do
        sum = sum + shapes[i & 3]:corners(i)
    end
    return sum
end
