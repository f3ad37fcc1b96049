// What the effects install below the scene: the readers of particle, trail and flame files that
// render objects name, the binding of their textures, and the handle operations that attach
// particle systems and trails to render instances and drive them; and, unless one is in place, the
// world's simulated clock as the render instances' clock.
#pragma once

void installEffectHooks();
void uninstallEffectHooks();
