// Parameter sets: reference-counted string keys with string values.
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/runtime.h"

namespace {

// Guarded by the object's parameter-list lock.
vela_param_entry* find_entry(vela_params* p, const char* key, size_t len) {
  // Lengths are compared first, so memcmp reads no further than the stored key and "ab" does not
  // match "abc".
  for (vela_param_entry* e : VELA_LIST_EACH(&p->entries, vela_param_entry, link)) {
    if (size_t(e->key_len) == len && std::memcmp(e->key, key, len) == 0) return e;
  }
  return nullptr;
}

char* copy_text(vela_module* m, const char* text, size_t len) {
  auto* c = static_cast<char*>(vela_module_alloc(m, len + 1));
  if (c) std::memcpy(c, text, len + 1);
  return c;
}

// Accepts a half-built entry: a key or value that is still null is skipped.
void free_entry(vela_module* m, vela_param_entry* e) {
  if (e->key) vela_module_free(m, e->key);
  if (e->value) vela_module_free(m, e->value);
  vela_module_free(m, e);
}

// Unlinks the set from the object's list and frees it; parameter-list lock held.
void destroy_locked(vela_module* m, vela_params* p) {
  vela_list_unlink(&m->params, &p->link);
  while (vela_list_node* n = vela_list_pop_head(&p->entries))
    free_entry(m, VELA_LIST_ELEM(n, vela_param_entry, link));
  vela_clear_tag(&p->tag);
  vela_module_free(m, p);
}

// The range from tab to carriage return covers character codes 9 to 13, independent of the locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Reads optional white space, one optional sign and then digits, and ignores whatever follows: "
// -12px" gives -12. Text without a digit there, such as "", "+" or "- 5", returns false, and out
// is written only on success.
bool vela_parse_int(const char* text, int* out) {
  const char* s = text;
  while (is_space(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (*s < '0' || *s > '9') return false;
  // Accumulate the magnitude; past INT_MAX + 1 the value leaves int whatever follows.
  int64_t magnitude = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    magnitude = magnitude * 10 + (*s - '0');
    // The bound is one above INT_MAX because 2147483648 is still valid after a minus sign; the
    // check on value below refuses it without one. Returning at once also keeps a long run of
    // digits from overflowing the 64-bit magnitude.
    if (magnitude > int64_t(INT_MAX) + 1) return false;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return false;
  *out = int(value);
  return true;
}

vela_params* vela_create_params(vela_module* m) {
  if (!vela_module_valid(m)) return nullptr;
  void* block = vela_module_alloc(m, sizeof(vela_params));
  if (!block) {
    vela_set_last_err(m, VELA_ERR_NO_MEMORY);
    return nullptr;
  }
  std::memset(block, 0, sizeof(vela_params));
  auto* p = new (block) vela_params{};
  p->tag = VELA_TAG_PARAMS;
  p->magic = VELA_MAGIC;
  p->module = m;
  // The creator holds the first reference. Relaxed order is enough, as the set is not yet in the
  // module's list.
  p->ref_count.store(1, std::memory_order_relaxed);
  vela_spin_guard g(&m->params_lock);
  vela_list_push_tail(&m->params, &p->link);
  return p;
}

int vela_addref_params(vela_params* p) {
  if (!vela_params_valid(p)) return VELA_ERR_HANDLE;
  p->ref_count.fetch_add(1, std::memory_order_relaxed);
  return VELA_OK;
}

int vela_release_params(vela_params* p) {
  if (!vela_params_valid(p)) return VELA_ERR_HANDLE;
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes what other holders wrote before their release visible to the
  // thread that destroys the set.
  if (p->ref_count.fetch_sub(1, std::memory_order_acq_rel) <= 1) {
    // The module is read out first because destroy_locked frees p, while the guard still has to
    // unlock the module's lock afterwards.
    vela_module* m = p->module;
    vela_spin_guard g(&m->params_lock);
    destroy_locked(m, p);
  }
  return VELA_OK;
}

int vela_set_param_str(vela_params* p, const char* key, const char* value) {
  if (!vela_params_valid(p)) return VELA_ERR_HANDLE;
  if (!key || !value) return VELA_ERR_PARAMS;
  const size_t key_len = std::strlen(key);
  const size_t value_len = std::strlen(value);
  // Keeps each length, and the length plus its terminator, within int32_t.
  if (key_len > size_t(INT32_MAX) - 1 || value_len > size_t(INT32_MAX) - 1) return VELA_ERR_PARAMS;
  vela_module* m = p->module;
  vela_spin_guard g(&m->params_lock);
  if (vela_param_entry* e = find_entry(p, key, key_len)) {
    // The new copy first: on failure the old value stays.
    char* copy = copy_text(m, value, value_len);
    if (!copy) return VELA_ERR_NO_MEMORY;
    vela_module_free(m, e->value);
    e->value = copy;
    e->value_len = int32_t(value_len);
    return VELA_OK;
  }
  auto* e = static_cast<vela_param_entry*>(vela_module_alloc(m, sizeof(vela_param_entry)));
  if (!e) return VELA_ERR_NO_MEMORY;
  // Zeroed pointers let free_entry clean up when only one of the two copies succeeds.
  std::memset(e, 0, sizeof(*e));
  e->key = copy_text(m, key, key_len);
  e->value = copy_text(m, value, value_len);
  if (!e->key || !e->value) {
    free_entry(m, e);
    return VELA_ERR_NO_MEMORY;
  }
  e->key_len = int32_t(key_len);
  e->value_len = int32_t(value_len);
  // The entry is linked only once it is complete, so a failed allocation leaves the set as it was.
  vela_list_push_tail(&p->entries, &e->link);
  return VELA_OK;
}

int vela_set_param_int(vela_params* p, const char* key, int value) {
  if (!vela_params_valid(p)) return VELA_ERR_HANDLE;
  // The longest text is "-2147483648": 11 characters and a terminator, 12 bytes.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return vela_set_param_str(p, key, text);
}

// On success out receives the entry's own string, not a copy; setting the key again or destroying
// the set frees it.
int vela_get_param_str(vela_params* p, const char* key, const char** out, const char* dflt) {
  // The default is stored before any check, so each failing return below leaves dflt in out.
  if (out) *out = dflt;
  if (!vela_params_valid(p)) return VELA_ERR_HANDLE;
  if (!key || !out) return VELA_ERR_PARAMS;
  const size_t len = std::strlen(key);
  vela_spin_guard g(&p->module->params_lock);
  vela_param_entry* e = find_entry(p, key, len);
  if (!e) return VELA_ERR_PARAMS_NOT_EXIST;
  *out = e->value;
  return VELA_OK;
}

int vela_get_param_int(vela_params* p, const char* key, int* out, int dflt) {
  if (out) *out = dflt;
  if (!vela_params_valid(p)) return VELA_ERR_HANDLE;
  if (!key || !out) return VELA_ERR_PARAMS;
  const size_t len = std::strlen(key);
  vela_spin_guard g(&p->module->params_lock);
  vela_param_entry* e = find_entry(p, key, len);
  if (!e) return VELA_ERR_PARAMS_NOT_EXIST;
  // Parsing into a local keeps the default in out when the stored text is no integer: "abc" gives
  // VELA_ERR_PARAMS and dflt, "12abc" gives 12.
  int value;
  if (!vela_parse_int(e->value, &value)) return VELA_ERR_PARAMS;
  *out = value;
  return VELA_OK;
}

void vela_destroy_all_params(vela_module* m) {
  // One guard spans the whole loop, since destroy_locked expects the lock held. Sets go whatever
  // their reference count, and each call unlinks the head, which moves the loop on.
  vela_spin_guard g(&m->params_lock);
  while (vela_params* p = VELA_LIST_ELEM(m->params.head, vela_params, link)) destroy_locked(m, p);
}
