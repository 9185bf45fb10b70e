// Small modules for the flow tests.
//   "t.pass": input is emitted at once on the caller's thread; its input-ready
//             answer and event handling are set per instance.
//   "t.echo": input waits in a queue owned by the instance and is emitted by
//             a task posted through the post-once latch; busy while five
//             inputs wait or while a destination is busy.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "runtime/inst.h"
#include "runtime/module_services.h"

namespace flowtest {

struct node_state {
  int id = 0;
  std::atomic<int> ready{0};        // t.pass input-ready answer
  std::atomic<int> check_busy{0};   // t.pass: also ask vela_chl_oput_busy
  vela_data_fifo fifo{};
  vela_post_latch latch;
  std::atomic<long> emitted{0};
};

inline node_state* state_of(vela_inst* inst) { return static_cast<node_state*>(inst->state); }
inline node_state* state_of(vela_chl* chl) { return state_of(chl->inst); }

// Event log: "<id>:<where>:<name>".
struct event_log {
  std::mutex mu;
  std::vector<std::string> lines;
  void add(int id, const char* where, const char* name) {
    std::lock_guard<std::mutex> g(mu);
    lines.push_back(std::to_string(id) + ":" + where + ":" + name);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(mu);
    std::vector<std::string> out;
    out.swap(lines);
    return out;
  }
};
inline event_log g_events;
inline std::atomic<int> g_next_id{1};

inline int node_create(vela_inst* inst, vela_params* params) {
  int fail = 0;
  vela_get_param_int(params, "fail", &fail, 0);
  if (fail) return fail;
  void* block = vela_inst_alloc(inst, sizeof(node_state));
  if (!block) return -1999999;
  auto* s = new (block) node_state();
  vela_get_param_int(params, "id", &s->id, g_next_id++);
  inst->state = s;
  return 0;
}
inline void node_destroy(vela_inst* inst) {
  node_state* s = state_of(inst);
  vela_fifo_clear(inst, &s->fifo);
  s->~node_state();
  vela_inst_free(inst, s);
}
inline const char* node_err(int code) { return code == -1999996 ? "node: refused." : "node: unknown."; }

inline int node_evnt(vela_chl* chl, const char* name, vela_params*) {
  g_events.add(state_of(chl)->id, "in", name);
  if (std::strcmp(name, "raise") == 0) vela_chl_oput_evnt(chl->inst->channel, "up");
  return 0;
}

// ---- t.pass
inline int pass_ready(vela_chl* chl) {
  node_state* s = state_of(chl);
  if (s->ready.load()) return s->ready.load();
  return s->check_busy.load() ? vela_chl_oput_busy(chl->inst->channel) : 0;
}
inline int pass_iput(vela_chl* chl, vela_data* data) {
  ++state_of(chl)->emitted;
  vela_chl_oput_data(chl->inst->channel, data);
  return 0;
}

// ---- t.echo
constexpr int kEchoQueueLimit = 5;
inline int echo_ready(vela_chl* chl) {
  if (vela_fifo_count(&state_of(chl)->fifo) >= kEchoQueueLimit) return 1;
  return vela_chl_oput_busy(chl->inst->channel);
}
inline int echo_iput(vela_chl* chl, vela_data* data) {
  node_state* s = state_of(chl);
  const int r = vela_fifo_push(chl->inst, &s->fifo, data, 0);
  if (r < 0) return r;
  return vela_latch_post(&s->latch, chl->inst, 0, 1, nullptr, 0);
}
inline int echo_run(vela_task_slice* slice) {
  vela_inst* inst = slice->task->inst;
  node_state* s = state_of(inst);
  if (vela_data* d = vela_fifo_pop(&s->fifo, nullptr)) {
    ++s->emitted;
    vela_chl_oput_data(inst->channel, d);
    vela_release_data(d);
    vela_chl_signal_ready(inst->channel);
  }
  return 0;
}
inline bool echo_has_work(vela_inst* inst) { return vela_fifo_count(&state_of(inst)->fifo) > 0; }
inline void echo_done(vela_task* task) {
  vela_latch_done(&state_of(task->inst)->latch, task->inst, echo_has_work, 0, 1, nullptr, 0);
}

// ---- t.chl: offers channel operations; input is emitted on the channel it
// came in on. A channel parameter of 99 makes create_chl fail.
inline int chl_create(vela_chl* chl, vela_params*) {
  if (chl->chl_param == 99) return -1999996;
  g_events.add(state_of(chl)->id, "chl", ("create" + std::to_string(chl->chl_param)).c_str());
  return 0;
}
inline void chl_destroy(vela_chl* chl) {
  g_events.add(state_of(chl)->id, "chl", ("destroy" + std::to_string(chl->chl_param)).c_str());
}
inline int chl_modify(vela_chl* chl, vela_params*) { return chl->chl_param == 98 ? -1999996 : 7; }
inline int chl_iput(vela_chl* chl, vela_data* data) {
  vela_chl_oput_data(chl, data);
  return 0;
}

inline int register_nodes(vela_module* m) {
  static const vela_module_desc pass = {0,       node_create, node_destroy, nullptr,
                                        node_err, nullptr,    nullptr,      nullptr,
                                        pass_ready, pass_iput, node_evnt};
  static const vela_module_desc echo = {1,       node_create, node_destroy, nullptr,
                                        node_err, nullptr,    nullptr,      nullptr,
                                        echo_ready, echo_iput, node_evnt};
  static const vela_task_desc echo_task = {0, nullptr, echo_done, echo_run};
  static const vela_module_desc chl = {0,        node_create, node_destroy, nullptr,
                                       node_err, chl_create,  chl_destroy,  chl_modify,
                                       nullptr,  chl_iput,    nullptr};
  int r = vela_register_module(m, "t.pass", &pass, nullptr, 0);
  if (r == 0) r = vela_register_module(m, "t.echo", &echo, &echo_task, 1);
  if (r == 0) r = vela_register_module(m, "t.chl", &chl, nullptr, 0);
  return r;
}

}  // namespace flowtest
