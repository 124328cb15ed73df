// A fresh temporary folder for one test, removed with everything in it when the test ends.
// Owned by the test that makes it; one thread.
#pragma once

#include "testhilfe/ordner.h"

namespace ocr {

class TestOrdner : public testhilfe::TempOrdner {
 public:
  TestOrdner() : testhilfe::TempOrdner("ocr-test") {}
};

using testhilfe::leseDatei;

}  // namespace ocr
