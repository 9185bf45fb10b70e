// The runtime object, result texts and the version text.
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "runtime/queue.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kVersion = "VELA version: 1.1.34 (Jul 15 2014 16:30:19) for Zelmoor";

// Texts of -1999997 .. -1999989.
constexpr const char* kOwnTexts[] = {
    "vela: invalid parameters error.",     // VELA_ERR_PARAMS
    "vela: parameters not exist error.",   // VELA_ERR_PARAMS_NOT_EXIST
    "vela: insufficient memory error.",    // VELA_ERR_NO_MEMORY
    "vela: resource not exist error.",     // VELA_ERR_NOT_EXIST
    "vela: resource already exist error.", // VELA_ERR_EXIST
    "vela: no entry error.",               // VELA_ERR_NO_ENTRY
    "vela: create event error.",           // VELA_ERR_CREATE_EVENT
    "vela: not same module error.",        // VELA_ERR_NOT_SAME_MODULE
    "vela: output buffer fulled error.",   // VELA_ERR_OUTPUT_FULL
};

void* default_alloc(size_t size) { return std::malloc(size); }
void default_free(void* p) { std::free(p); }

}  // namespace

const char* vela_own_err_desc(int code) {
  if (code >= VELA_ERR_PARAMS && code <= VELA_ERR_OUTPUT_FULL) return kOwnTexts[code - VELA_ERR_PARAMS];
  return "vela: unknown error.";
}

const char* vela_err_desc_lookup(int code, vela_module* m) {
  switch (code) {
    case VELA_OK: return "successed.";
    case VELA_WAITING: return "waitting.";
    case VELA_FAILED: return "failed.";
    case VELA_ERR_HANDLE: return "invalid handle error";
    default: break;
  }
  if (code >= 0) return "unknown success code";
  // Truncating division; no overflow even for INT_MIN (band 2,147,000,000).
  const int32_t band = code / -1000000 * 1000000;
  if (band == 0) return "unknown error.";
  if (band == 1000000) return vela_own_err_desc(code);
  for (vela_module_type* t : VELA_LIST_EACH(&m->types, vela_module_type, link)) {
    if (t->err_base == band) return t->desc.err_desc(code + band - 1000000);
  }
  return "unknown error.";
}

vela_module* vela_create_module(vela_alloc_fn alloc_fn, vela_free_fn free_fn) {
  if (!alloc_fn) alloc_fn = default_alloc;
  if (!free_fn) free_fn = default_free;
  void* block = alloc_fn(sizeof(vela_module));
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(vela_module));
  auto* m = new (block) vela_module{};
  m->tag = VELA_TAG_MODULE;
  m->magic = VELA_MAGIC;
  m->alloc_fn = alloc_fn;
  m->free_fn = free_fn;
  m->next_err_base = VELA_ERR_BASE_FIRST;
  m->last_err.store(0, std::memory_order_relaxed);
  const uint32_t now = vela_tick_refresh();
  std::srand(now);
  return m;
}

int vela_destroy_module(vela_module* m) {
  if (!vela_module_valid(m)) return VELA_ERR_HANDLE;
  // From inside one of its own tasks or callbacks the wait below would wait
  // for the caller itself.
  if (vela_ctx_inside_module(m)) {
    vela_set_last_err(m, VELA_FAILED);
    return VELA_FAILED;
  }
  vela_enter_exclusive(m);
  vela_destroy_all_task_queues(m);
  vela_destroy_all_module_types(m);
  vela_leave_exclusive(m);
  vela_destroy_all_params(m);
  vela_destroy_all_data(m);
  vela_free_fn free_fn = m->free_fn;
  vela_clear_tag(&m->tag);
  free_fn(m);
  return VELA_OK;
}

int vela_get_last_err(vela_module* m) {
  if (!vela_module_valid(m)) return VELA_ERR_HANDLE;
  return m->last_err.load(std::memory_order_relaxed);
}

const char* vela_get_err_desc(vela_module* m, int code) {
  if (!vela_module_valid(m)) return "invalid mod handle error.";
  vela_api_lock(m);
  const char* text = vela_err_desc_lookup(code, m);
  vela_api_unlock(m);
  return text;
}

const char* vela_get_version(void) { return kVersion; }

static_assert(sizeof(vela_frame_info) == 44, "vela_frame_info is eleven 32-bit words");
static_assert(sizeof(vela_nal_info) == 24, "vela_nal_info is six 32-bit words");
static_assert(sizeof(void*) == sizeof(uintptr_t), "pointer-sized words");
// The info area follows the record and holds 32-bit words and pointers.
static_assert(sizeof(vela_data) % 16 == 0, "info area stays aligned");
// Objects are made with placement new and freed without a destructor call.
static_assert(std::is_trivially_destructible_v<vela_module>);
static_assert(std::is_trivially_destructible_v<vela_params>);
