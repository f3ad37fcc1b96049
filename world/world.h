// The world: the native types of the map and what lives on it, beside the objects and vehicles
// below it. Grouped by concern:
//   ground/       the ground type (the map, its surfaces, impacts, its traffic and pedestrians)
//   roads/        road paths, the road network file and its elements, the road type (the
//                 visual pieces that switch traffic on), the current route
//   traffic/      the traffic manager that owns a map's network
//   pedestrians/  the pedestrian manager of a ground, its walkways and the walk type that carries them
//   buildings/    the building type, objects that each carry a resource (a facade) of their own
//   player/       the player type with its controller natives and default device layouts, and
//                 the game camera type
//   triggers/     the trigger type (volumes that count the bodies inside) and the button type
//
// Registration (registerWorldTypes) installs the factories of the world's type keywords and the
// service through which the framework's GroundRef natives reach the road network; removing it
// puts the framework's defaults back. Everything runs on the main thread.
#pragma once

void registerWorldTypes(bool install = true);
