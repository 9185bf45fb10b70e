// A stand-in for the decoder's slice handlers, so that whole streams run
// through task 0, picture start, the reference lists and marking before the
// macroblock layer exists: the handler claims its slice's macroblocks in
// decoding order (the information words, as the row drivers claim them)
// and reports them finished. How many a slice claims is looked up by the
// buffer of its NAL unit (a test that scanned the stream's slice headers
// fills the table); without an entry a slice claims up to the end of its
// slice group. It stops before a macroblock that another slice claimed.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "codec/core/geometry.h"
#include "codec/core/mb_info.h"
#include "codec/core/param_sets.h"
#include "codec/core/picture.h"
#include "codec/core/stages.h"

namespace standin {

class slice_counts {
 public:
  void set(const vela_data* d, int32_t mbs) {
    std::lock_guard<std::mutex> g(mu_);
    mbs_[d] = mbs;
  }
  // Macroblocks of the slice of d, or -1.
  int32_t get(const vela_data* d) {
    std::lock_guard<std::mutex> g(mu_);
    auto it = mbs_.find(d);
    return it == mbs_.end() ? -1 : it->second;
  }

 private:
  std::mutex mu_;
  std::unordered_map<const vela_data*, int32_t> mbs_;
};

// The table the handlers read (one test at a time sets it).
inline std::atomic<slice_counts*> g_counts{nullptr};
// The slice-kind index of every slice run while a table is set, in the
// order they ran.
inline std::mutex g_kinds_mu;
inline std::vector<int32_t> g_kinds;
// Up to this many microseconds of sleep before a slice is marked, so that
// slices end at scattered times (stress tests).
inline std::atomic<int> g_jitter_us{0};
// What claimed information words point at.
inline h264_mb_info g_decoded{};

// As the row parse drivers claim: a decoded word is only read, since the
// deferred loop filter may be reading the picture's words.
inline bool claim(h264_mb_info** slot) {
  std::atomic_ref<h264_mb_info*> word(*slot);
  h264_mb_info* none = nullptr;
  if (word.load(std::memory_order_acquire)) return false;
  return word.compare_exchange_strong(none, &g_decoded, std::memory_order_acq_rel);
}

inline void mark_slice(h264_slice_job* job, h264_mb_ctx*) {
  // The first worker in does the slice; the other leaves.
  if (job->parse_token.exchange(1, std::memory_order_acq_rel)) return;
  if (const int jitter = g_jitter_us.load(std::memory_order_relaxed)) {
    thread_local uint32_t seed = 0x9E3779B9u;
    seed = seed * 1664525u + 1013904223u;
    std::this_thread::sleep_for(std::chrono::microseconds((seed >> 8) % jitter));
  }
  const uint32_t f = job->pic_flags;
  const bool mbaff = f & H264_PIC_MBAFF;
  const bool layered = mbaff || (f & H264_PIC_FIELD);
  slice_counts* counts = g_counts.load(std::memory_order_acquire);
  if (counts) {
    std::lock_guard<std::mutex> g(g_kinds_mu);
    g_kinds.push_back(job->slice_kind);
  }
  const int32_t limit = counts && job->nal ? counts->get(job->nal->data) : -1;
  int32_t done = 0;
  for (int32_t pos = job->first_mb; pos >= 0 && (limit < 0 || done < limit);
       pos = job->next_pos[pos]) {
    const h264_mb_pos at = layered ? job->pair_list[pos] : job->frame_list[pos];
    h264_mb_info** slot =
        job->info_words + at.y * (layered ? 2 * H264_MB_INFO_ROW : H264_MB_INFO_ROW) + at.x;
    if (!claim(slot)) break;
    done++;
    if (mbaff) {
      std::atomic_ref<h264_mb_info*>(slot[H264_MB_INFO_ROW])
          .store(&g_decoded, std::memory_order_release);
      done++;
    }
  }
  job->mbs_done.store(done, std::memory_order_release);
  job->end_word.store(1, std::memory_order_release);
}

inline const std::array<h264_slice_handler, H264_DEC_SLICE_KINDS> kHandlers = [] {
  std::array<h264_slice_handler, H264_DEC_SLICE_KINDS> t{};
  t.fill(mark_slice);
  return t;
}();

// The decoder's bindings with the stand-in handlers.
inline h264_codec_bindings bindings() {
  h264_codec_bindings b = h264dec_bindings;
  b.slice_handlers = kHandlers.data();
  return b;
}

}  // namespace standin
