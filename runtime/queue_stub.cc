// Placeholder until task queues exist: a runtime object owns none.
#include "runtime/runtime.h"

void vela_destroy_all_task_queues(vela_module*) {}
