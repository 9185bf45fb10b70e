// Module types: registration, lookup and the built-in module set.
#include <climits>
#include <cstring>

#include "runtime/runtime.h"

namespace {

// The last base whose band (base .. base + 999,999) still fits in int.
constexpr int32_t kLastErrBase = (INT32_MAX - 999999) / VELA_ERR_BASE_STEP * VELA_ERR_BASE_STEP;

void free_type(vela_module* m, vela_module_type* t) {
  if (t->tasks) {
    for (int i = 0; i < t->desc.task_count; ++i) {
      if (t->tasks[i]) vela_module_free(m, t->tasks[i]);
    }
    vela_module_free(m, t->tasks);
  }
  if (t->name) vela_module_free(m, t->name);
  vela_module_free(m, t);
}

int register_type_locked(vela_module* m, const char* name, const vela_module_desc* desc) {
  // A table without its required slots, or with a negative task count, would
  // crash the runtime later; refuse it here.
  if (!name || !desc || desc->task_count < 0 || !desc->create_inst || !desc->err_desc) {
    return VELA_ERR_PARAMS;
  }
  if (vela_find_module_type(m, name)) return VELA_ERR_EXIST;
  if (m->next_err_base > kLastErrBase) return VELA_ERR_NO_MEMORY;
  const size_t len = std::strlen(name);
  if (len > size_t(INT32_MAX) - 1) return VELA_ERR_PARAMS;

  auto* t = static_cast<vela_module_type*>(vela_module_alloc(m, sizeof(vela_module_type)));
  if (!t) return VELA_ERR_NO_MEMORY;
  std::memset(t, 0, sizeof(*t));
  t->name = static_cast<char*>(vela_module_alloc(m, len + 1));
  const size_t slots_bytes = sizeof(vela_task_desc*) * size_t(desc->task_count);
  // A zero-byte request may legitimately give NULL; ask for one slot at least.
  t->tasks = static_cast<vela_task_desc**>(vela_module_alloc(m, slots_bytes ? slots_bytes : sizeof(void*)));
  if (!t->name || !t->tasks) {
    free_type(m, t);
    return VELA_ERR_NO_MEMORY;
  }
  std::memcpy(t->name, name, len + 1);
  std::memset(t->tasks, 0, slots_bytes);
  t->desc = *desc;
  t->module = m;
  t->name_len = int32_t(len);

  vela_list_push_tail(&m->types, &t->link);
  t->err_base = m->next_err_base;
  m->next_err_base += VELA_ERR_BASE_STEP;
  return VELA_OK;
}

int register_task_locked(vela_module* m, const char* name, const vela_task_desc* task) {
  if (!name || !task) return VELA_ERR_PARAMS;
  vela_module_type* t = vela_find_module_type(m, name);
  if (!t || task->index < 0 || task->index >= t->desc.task_count) return VELA_ERR_NOT_EXIST;
  if (t->tasks[task->index]) return VELA_ERR_EXIST;
  auto* copy = static_cast<vela_task_desc*>(vela_module_alloc(m, sizeof(vela_task_desc)));
  if (!copy) return VELA_ERR_NO_MEMORY;
  *copy = *task;
  t->tasks[task->index] = copy;
  return VELA_OK;
}

}  // namespace

vela_module_type* vela_find_module_type(vela_module* m, const char* name) {
  const size_t len = std::strlen(name);
  for (vela_module_type* t : VELA_LIST_EACH(&m->types, vela_module_type, link)) {
    if (size_t(t->name_len) == len && std::memcmp(t->name, name, len) == 0) return t;
  }
  return nullptr;
}

int vela_register_module_type(vela_module* m, const char* name, const vela_module_desc* desc) {
  if (!vela_module_valid(m)) return VELA_ERR_HANDLE;
  vela_api_lock(m);
  const int r = register_type_locked(m, name, desc);
  if (r < 0) vela_set_last_err(m, r);
  vela_api_unlock(m);
  return r;
}

int vela_register_task_desc(vela_module* m, const char* name, const vela_task_desc* task) {
  if (!vela_module_valid(m)) return VELA_ERR_HANDLE;
  vela_api_lock(m);
  const int r = register_task_locked(m, name, task);
  if (r < 0) vela_set_last_err(m, r);
  vela_api_unlock(m);
  return r;
}

int vela_register_module(vela_module* m, const char* name, const vela_module_desc* desc,
                         const vela_task_desc* tasks, int task_desc_count) {
  int r = vela_register_module_type(m, name, desc);
  for (int i = 0; r >= 0 && i < task_desc_count; ++i) r = vela_register_task_desc(m, name, &tasks[i]);
  return r < 0 ? r : VELA_OK;
}

void vela_destroy_all_module_types(vela_module* m) {
  while (vela_list_node* n = vela_list_pop_head(&m->types))
    free_type(m, VELA_LIST_ELEM(n, vela_module_type, link));
}

int vela_all_module_init(vela_module* m) {
  // Each single-module init registers its type, then (only on success) its
  // task descriptor, and answers the first negative code: exactly the result
  // rule of the whole set, of which only the last step's result is kept.
  h264_module_init(m);
  h264fmt_module_init(m);
  vfmt_module_init(m);
  return vscale_module_init(m);
}
