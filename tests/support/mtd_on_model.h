// The MTD layer over the simulator's flash model, in this process: no FUSE, no root, no
// devices. A test executable that links support/mtd_on_model/mtd_on_model.cpp (see
// tests/CMakeLists.txt) gets these definitions of every QUORMTD* operation ahead of the real
// ones in mtd/, so the update program's plan, rewrite, verify and rollback run on the model.
// "/dev/mtdN" is the model's device N; other paths do not exist.
#pragma once

#include "sim/flash/flash_model.h"

namespace quor::test {

// The flash the MTD layer works on from now on (nullptr: none, every call fails with ENODEV).
void UseFlashModel(quor::sim::flash::FlashModel *model);

// How often the layer was asked to erase device dev (whole or a region) since UseFlashModel.
int ModelEraseCalls(int dev);

} // namespace quor::test
