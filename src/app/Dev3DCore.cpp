#include "app/Dev3DCore.h"

namespace zel::app {

T3DEngineCreator Engine3DCreator = nullptr;

std::string Error3DText(uint8_t code) {
  switch (code) {
    case e3dOk:
      return "Ok";
    case e3dInvalidCall:
      return "InvalidCall";
    case e3dDeviceLost:
      return "DeviceLost";
    case e3dOutOfMemory:
      return "OutOfMemory";
    default:
      return "Other";
  }
}

}  // namespace zel::app
