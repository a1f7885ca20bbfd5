#include "app/kxApplication.h"

#include "base/qzExceptions.h"

namespace zel::app {

TApplication* Application = nullptr;

TApplication::TApplication() : base::TPostEventList(kMaxBuckets, 0) {
  // A second one fails here, before anything refers to it.
  base::Assert(Application == nullptr, "TApplication already exists");
  Application = this;
}

TApplication::~TApplication() {
  if (Application == this) Application = nullptr;  // a constructor that failed later
}

void TApplication::Dispose() {
  if (Application == this) Application = nullptr;
  base::TPostEventList::Dispose();
}

}  // namespace zel::app
