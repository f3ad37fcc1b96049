-- Nothing: its whole-process time is the start-up that vm_compare.sh takes off the others'.
return function() return 0 end
