-- lua5.4 run.lua NAME: runs NAME.lua's program once and prints "NAME result milliseconds".
local name = arg[1]
local dir = arg[0]:match("(.*/)") or "./"
local program = dofile(dir .. name .. ".lua")
local t0 = os.clock()
local result = program()
print(name, math.tointeger(result) or result, string.format("%.3f", (os.clock() - t0) * 1000))
