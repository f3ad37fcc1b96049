// A framework header that reaches up into the physics: the layer check must refuse it.
#pragma once

#include "physics/body/rigid_body.h"
#include "runtime/math/vector.h"
