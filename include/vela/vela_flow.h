/* vela: task queues, worker threads, instances, channels and links.
 * Included by vela/vela.h; filled in with the task scheduler. */
#ifndef VELA_VELA_FLOW_H
#define VELA_VELA_FLOW_H

#include "vela/vela.h"

#endif /* VELA_VELA_FLOW_H */
