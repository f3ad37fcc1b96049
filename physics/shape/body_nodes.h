// The physics side of physics-body resource nodes (body_nodes.cpp).
#pragma once

// Installs the hooks through which physics-body nodes build and free their geometry and shape.
// The world installs them when it starts; they stay, since nodes may outlive the world.
void installBodyNodeHooks();
