#pragma once
// Draw filters: one running transition between two slides, made by the
// transition factory and owned by the show's transition holder. The
// transitions complete this unit.
#include "base/SysObj.h"

namespace zel::render {

class TDrawFilter : public base::TObj {};

}  // namespace zel::render
