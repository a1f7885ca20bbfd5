#pragma once
// Each test program starts and stops the subsystems it links, in the program's
// order: tests/DIR/TestUnits.cpp defines these two.
namespace zel::test {
void InitUnits();
void DoneUnits();
}  // namespace zel::test
