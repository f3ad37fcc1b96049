-- lua5.4 run.lua NAME: runs NAME.lua's program once and prints its result.
local dir = arg[0]:match("(.*/)") or "./"
local result = dofile(dir .. arg[1] .. ".lua")()
print(math.tointeger(result) or result)
