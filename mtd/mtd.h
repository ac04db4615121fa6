// The MTD device layer: the flash partitions "/dev/mtd0".."/dev/mtd7" and the boot loader's FIS directory.
#pragma once
