// The update program's run state and the operations shared between its stages.
#pragma once
