#pragma once
// The process-wide 3D engine, made on first demand.
#include "app/Dev3DCore.h"

namespace zel::render {

// The engine the creator hook makes on first use, kept until the unit ends;
// nil when there is none (then asked for again on the next call).
app::T3DEngine* Get3DEngine();

void Dev3DApp2Init();
// Frees the engine.
void Dev3DApp2Done();

}  // namespace zel::render
