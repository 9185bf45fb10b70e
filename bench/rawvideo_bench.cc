// "video.format" and "video.scale" through their direct functions, beside
// libyuv at the same instruction-set level and memcpy of the same bytes.
//
// Every case runs vela (vfmt_format or vscale_scale on a host frame, the
// output buffer made and released each call), libyuv's nearest equivalent on
// preallocated planes, and memcpy of the mean of the bytes read and written,
// in interleaved repetitions; the table shows the medians of thread CPU time. libyuv's colour
// conversions use limited-range factors and its scalers other filters: the
// same work, not the same result. libyuv is held to the levels vela uses
// (VELA_CPU_MASK lowers both). Arguments: substrings that select cases.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "modules/video/layout.h"
#include "platform/platform.h"
#include "vela/vela.h"
#include "vela/vela_flow.h"
#include "vela/vfmt.h"
#include "vela/vscale.h"

#if VELA_HAVE_LIBYUV
#include <libyuv.h>
#endif

namespace {

// Thread CPU time: on a shared machine a preempted sample would otherwise
// count another process's time.
double now_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e9 * double(t.tv_sec) + double(t.tv_nsec);
}

// Odd, so the median is a real sample, the eleventh of 21 after sorting.
constexpr int kRepetitions = 21;
// Target length of one sample, 3 ms; 21 of them take about 63 ms per function.
constexpr double kSampleNs = 3e6;

// Indexed by layout number, so the order must follow the numbering, from 0 for separate planes to
// 13 for rgb565.
const char* const kLayoutNames[] = {"yuv420",    "i420",  "yv12",  "nv12",     "nv21",
                                    "yuy2",      "yvyu",  "uyvy",  "bgr32_up", "bgr24_up",
                                    "rgb565_up", "rgb32", "rgb24", "rgb565"};

// A host frame of a layout 1..13, or a layout-0 frame whose planes are one
// I420 block, with picture-like content.
struct host_frame {
  // Owned by this struct and released in the destructor; a copied host_frame would release it
  // twice.
  vela_data* data = nullptr;
  std::vector<uint8_t> planes;  // the planes of a layout-0 frame
  size_t bytes = 0;             // pixel bytes

  host_frame(vela_module* m, int layout, int w, int h) {
    std::mt19937 rng(11);
    std::vector<uint8_t> pixels(layout == 0 ? size_t(w) * h * 3 / 2
                                            : vela_video_payload_bytes(layout, w, h));
    for (size_t i = 0; i < pixels.size(); ++i) {
      // x and y count bytes in rows of w, not pixels. For layouts with more than one byte per
      // pixel y runs past h, and the cast wraps the larger sums; the result is still a slope with
      // a little noise.
      const size_t x = i % w, y = i / w;
      pixels[i] = uint8_t((x + y) * 200 / (w + h) + 16 + rng() % 7);
    }
    bytes = pixels.size();
    // The payload of layout 0 is a small struct of strides and pointers, while the other layouts
    // carry the pixels themselves.
    const int payload = layout == 0 ? int(sizeof(vela_yuv420_planes)) : int(bytes);
    data = vela_create_data(m, sizeof(vela_frame_info), 0, payload);
    data->type = VELA_DATA_VIDEO;
    data->sub_type = layout;
    vela_frame_info fi{};
    fi.width = w;
    fi.height = h;
    std::memcpy(data->info, &fi, sizeof fi);
    if (layout == 0) {
      // Moved into the member before any pointer is taken, so the pointers below refer to memory
      // that lives as long as the frame does.
      planes = std::move(pixels);
      uint8_t* y = planes.data();
      // U follows the w * h luma bytes and V comes a quarter of that later: for 1280x720 at 921600
      // and 1152000.
      const vela_yuv420_planes p{w, w / 2, y, y + size_t(w) * h, y + size_t(w) * h * 5 / 4};
      std::memcpy(data->payload, &p, sizeof p);
    } else {
      std::memcpy(data->payload, pixels.data(), bytes);
    }
  }
  ~host_frame() { vela_release_data(data); }
};

// Planes for libyuv: an I420 block and a block of the host layout.
struct yuv_bufs {
  int w, h;
  std::vector<uint8_t> i420, host;
  // host_bytes is chosen by the caller and must cover the larger side of the conversion, since the
  // same block serves as source in one direction and destination in the other.
  yuv_bufs(int w_, int h_, size_t host_bytes)
      : w(w_), h(h_), i420(size_t(w_) * h_ * 3 / 2, 128), host(host_bytes, 99) {}
  uint8_t* y() { return i420.data(); }
  // The chroma planes are w / 2 by h / 2, so the offsets hold for even sizes, such as those used
  // in main.
  uint8_t* u() { return i420.data() + size_t(w) * h; }
  uint8_t* v() { return u() + size_t(w) * h / 4; }
};

using yuv_call = std::function<void(yuv_bufs&)>;

#if VELA_HAVE_LIBYUV
// libyuv's "ARGB" is bytes B,G,R,A, "ABGR" bytes R,G,B,A, "RGB24" bytes B,G,R,
// "RAW" bytes R,G,B; a negative height reads or writes bottom-up.
yuv_call to_i420(int layout) {
  // The host block is the source and the I420 block the destination. A layout without an entry
  // here, 0 included, gives an empty function, which run_format takes as "no peer".
  switch (layout) {
    case VELA_VIDEO_I420:
    // YV12 only swaps the order of the two chroma planes, so the copy moves the same number of
    // bytes.
    case VELA_VIDEO_YV12:
      return [](yuv_bufs& b) {
        const int w = b.w, h = b.h;
        const uint8_t* s = b.host.data();
        libyuv::I420Copy(s, w, s + w * h, w / 2, s + w * h * 5 / 4, w / 2, b.y(), w, b.u(), w / 2,
                         b.v(), w / 2, w, h);
      };
    case VELA_VIDEO_NV12:
      return [](yuv_bufs& b) {
        libyuv::NV12ToI420(b.host.data(), b.w, b.host.data() + b.w * b.h, b.w, b.y(), b.w, b.u(),
                           b.w / 2, b.v(), b.w / 2, b.w, b.h);
      };
    case VELA_VIDEO_NV21:
      return [](yuv_bufs& b) {
        libyuv::NV21ToI420(b.host.data(), b.w, b.host.data() + b.w * b.h, b.w, b.y(), b.w, b.u(),
                           b.w / 2, b.v(), b.w / 2, b.w, b.h);
      };
    case VELA_VIDEO_YUY2:
    case VELA_VIDEO_YVYU:  // the same work with U and V swapped
      return [](yuv_bufs& b) {
        libyuv::YUY2ToI420(b.host.data(), 2 * b.w, b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.w,
                           b.h);
      };
    case VELA_VIDEO_UYVY:
      return [](yuv_bufs& b) {
        libyuv::UYVYToI420(b.host.data(), 2 * b.w, b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.w,
                           b.h);
      };
    case VELA_VIDEO_BGR32_UP:
      return [](yuv_bufs& b) {
        // The stride stays positive and the negative height alone flips the picture, as in the
        // other bottom-up cases.
        libyuv::ARGBToI420(b.host.data(), 4 * b.w, b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.w,
                           -b.h);
      };
    case VELA_VIDEO_BGR24_UP:
      return [](yuv_bufs& b) {
        libyuv::RGB24ToI420(b.host.data(), 3 * b.w, b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.w,
                            -b.h);
      };
    case VELA_VIDEO_RGB565_UP:
      return [](yuv_bufs& b) {
        libyuv::RGB565ToI420(b.host.data(), 2 * b.w, b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2,
                             b.w, -b.h);
      };
    case VELA_VIDEO_RGB32:
      return [](yuv_bufs& b) {
        libyuv::ABGRToI420(b.host.data(), 4 * b.w, b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.w,
                           b.h);
      };
    case VELA_VIDEO_RGB24:
      return [](yuv_bufs& b) {
        libyuv::RAWToI420(b.host.data(), 3 * b.w, b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.w,
                          b.h);
      };
    case VELA_VIDEO_RGB565:
      return [](yuv_bufs& b) {
        libyuv::RGB565ToI420(b.host.data(), 2 * b.w, b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2,
                             b.w, b.h);
      };
    default:
      return nullptr;
  }
}

yuv_call from_i420(int layout) {
  // The mirror of to_i420: the I420 block is read and the host block written, with the same
  // strides and the same negative height for bottom-up layouts.
  switch (layout) {
    case VELA_VIDEO_I420:
    case VELA_VIDEO_YV12:
      return [](yuv_bufs& b) {
        const int w = b.w, h = b.h;
        uint8_t* d = b.host.data();
        libyuv::I420Copy(b.y(), w, b.u(), w / 2, b.v(), w / 2, d, w, d + w * h, w / 2,
                         d + w * h * 5 / 4, w / 2, w, h);
      };
    case VELA_VIDEO_NV12:
      return [](yuv_bufs& b) {
        libyuv::I420ToNV12(b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.host.data(), b.w,
                           b.host.data() + b.w * b.h, b.w, b.w, b.h);
      };
    case VELA_VIDEO_NV21:
      return [](yuv_bufs& b) {
        libyuv::I420ToNV21(b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.host.data(), b.w,
                           b.host.data() + b.w * b.h, b.w, b.w, b.h);
      };
    case VELA_VIDEO_YUY2:
    case VELA_VIDEO_YVYU:
      // Written as YUY2 for both, because swapping U and V does not change the amount of work.
      return [](yuv_bufs& b) {
        libyuv::I420ToYUY2(b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.host.data(), 2 * b.w, b.w,
                           b.h);
      };
    case VELA_VIDEO_UYVY:
      return [](yuv_bufs& b) {
        libyuv::I420ToUYVY(b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.host.data(), 2 * b.w, b.w,
                           b.h);
      };
    case VELA_VIDEO_BGR32_UP:
      return [](yuv_bufs& b) {
        libyuv::I420ToARGB(b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.host.data(), 4 * b.w, b.w,
                           -b.h);
      };
    case VELA_VIDEO_BGR24_UP:
      return [](yuv_bufs& b) {
        libyuv::I420ToRGB24(b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.host.data(), 3 * b.w, b.w,
                            -b.h);
      };
    case VELA_VIDEO_RGB565_UP:
      return [](yuv_bufs& b) {
        libyuv::I420ToRGB565(b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.host.data(), 2 * b.w,
                             b.w, -b.h);
      };
    case VELA_VIDEO_RGB32:
      return [](yuv_bufs& b) {
        libyuv::I420ToABGR(b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.host.data(), 4 * b.w, b.w,
                           b.h);
      };
    case VELA_VIDEO_RGB24:
      return [](yuv_bufs& b) {
        libyuv::I420ToRAW(b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.host.data(), 3 * b.w, b.w,
                          b.h);
      };
    case VELA_VIDEO_RGB565:
      return [](yuv_bufs& b) {
        libyuv::I420ToRGB565(b.y(), b.w, b.u(), b.w / 2, b.v(), b.w / 2, b.host.data(), 2 * b.w,
                             b.w, b.h);
      };
    default:
      return nullptr;
  }
}

// Conversions between two host layouts that libyuv makes in one call.
yuv_call host_to_host(int from, int to) {
  if (from == VELA_VIDEO_NV12 && to == VELA_VIDEO_BGR32_UP)
    return [](yuv_bufs& b) {
      // The i420 block doubles as the NV12 source: both take w * h * 3 / 2 bytes, with the
      // interleaved chroma starting right after the luma.
      libyuv::NV12ToARGB(b.i420.data(), b.w, b.i420.data() + b.w * b.h, b.w, b.host.data(), 4 * b.w,
                         b.w, -b.h);
    };
  if (from == VELA_VIDEO_YUY2 && to == VELA_VIDEO_BGR32_UP)
    return [](yuv_bufs& b) {
      libyuv::YUY2ToARGB(b.i420.data(), 2 * b.w, b.host.data(), 4 * b.w, b.w, -b.h);
    };
  if (from == VELA_VIDEO_BGR32_UP && to == VELA_VIDEO_NV12)
    return [](yuv_bufs& b) {
      // Here the host block is the source and the i420 block takes the NV12 output, the reverse of
      // the first case.
      libyuv::ARGBToNV12(b.host.data(), 4 * b.w, b.i420.data(), b.w, b.i420.data() + b.w * b.h, b.w,
                         b.w, -b.h);
    };
  if (from == VELA_VIDEO_YUY2 && to == VELA_VIDEO_NV12)
    return [](yuv_bufs& b) {
      libyuv::YUY2ToNV12(b.host.data(), 2 * b.w, b.i420.data(), b.w, b.i420.data() + b.w * b.h, b.w,
                         b.w, b.h);
    };
  return nullptr;
}

void hold_libyuv_to(uint32_t vela_flags) {
  int mask = 0;  // reference rows only
  // SSE2 brings the general x86 flag along with it; SSSE3 below is added on top and does not imply
  // SSE2 by itself.
  if (vela_flags & VELA_CPU_SSE2) mask |= libyuv::kCpuHasX86 | libyuv::kCpuHasSSE2;
  if (vela_flags & VELA_CPU_SSSE3) mask |= libyuv::kCpuHasSSSE3;
  libyuv::MaskCpuFlags(mask ? mask : 1);  // 1: initialised, no SIMD
}
#endif

// Nanoseconds per call of each function, medians of interleaved samples.
std::vector<double> race(const std::vector<std::function<void()>>& fns) {
  // Warm up (first-touch page faults, caches), then size each sample.
  std::vector<int> calls(fns.size(), 1);
  for (size_t i = 0; i < fns.size(); ++i) {
    // Three calls that are not timed come first, so that the estimate below does not include the
    // cost of touching memory for the first time.
    for (int k = 0; k < 3; ++k) fns[i]();
    const double t0 = now_ns();
    for (int k = 0; k < 4; ++k) fns[i]();
    const double ns = (now_ns() - t0) / 4;
    // A function that takes 100000 ns gets 30 calls per sample, and one slower than 3 ms gets a
    // single call. The lower bound of 1 ns avoids a division by zero when the clock has not
    // advanced.
    calls[i] = std::max(1, int(kSampleNs / std::max(ns, 1.0)));
  }
  std::vector<std::vector<double>> samples(fns.size());
  // Repetitions are the outer loop, so the functions take turns; a change in machine speed during
  // the race then touches them alike instead of falling on one of them.
  for (int r = 0; r < kRepetitions; ++r) {
    for (size_t i = 0; i < fns.size(); ++i) {
      const double t0 = now_ns();
      for (int k = 0; k < calls[i]; ++k) fns[i]();
      // Divided by the call count, so samples of fast and slow functions are both in nanoseconds
      // per call.
      samples[i].push_back((now_ns() - t0) / calls[i]);
    }
  }
  std::vector<double> med;
  for (auto& s : samples) {
    std::sort(s.begin(), s.end());
    // The median keeps a few disturbed samples from shifting the result, as they would with a
    // mean.
    med.push_back(s[s.size() / 2]);
  }
  // Results come in the order of fns, and the callers rely on that when they pick entries by
  // index.
  return med;
}

// Borrowed pointers shared by the cases; nothing is released through them here, as main destroys
// the module.
struct env {
  vela_module* m;
  vela_inst* inst;
};

void report(const std::string& name, double vela_ns, double peer_ns, double copy_ns,
            const char* peer_name) {
  // Times arrive in nanoseconds and are printed in microseconds.
  std::printf("%-34s %9.1f", name.c_str(), vela_ns / 1000);
  // A peer time of 0 stands for "no peer" and prints dashes. Otherwise the ratio is peer over
  // vela, so 300 us against 200 us shows 1.50x and values above 1 mean that vela is faster.
  if (peer_ns > 0)
    std::printf(" %9.1f %6.2fx", peer_ns / 1000, peer_ns / vela_ns);
  else
    std::printf(" %9s %7s", "-", "-");
  // The percentage is speed relative to memcpy: a copy of 50 us against 200 us for vela gives 25%.
  std::printf(" %9.1f %5.0f%%  %s\n", copy_ns / 1000, 100 * copy_ns / vela_ns, peer_name);
  // Flushed so that a line shows up when its case ends, even if the output goes to a pipe.
  std::fflush(stdout);
}

bool selected(const std::string& name, const std::vector<std::string>& filters) {
  // Without filters everything runs; otherwise one matching substring is enough.
  if (filters.empty()) return true;
  for (const auto& f : filters)
    if (name.find(f) != std::string::npos) return true;
  return false;
}

// One conversion: vela through vfmt_format, the peer, memcpy.
void run_format(env& e, int from, int to, int w, int h, yuv_call peer, const char* peer_name,
                const std::vector<std::string>& filters) {
  // This text is also what the filters match, for example "nv12 -> bgr32_up 1280x720", so
  // "1280x720" selects by size and "nv12 ->" by source.
  const std::string name = std::string(kLayoutNames[from]) + " -> " + kLayoutNames[to] + " " +
                           std::to_string(w) + "x" + std::to_string(h);
  if (!selected(name, filters)) return;
  vfmt_ctx* ctx = nullptr;
  // A conversion whose context cannot be created is left out of the table without a message.
  if (vfmt_create(e.inst, to, 0, 0, &ctx) != VFMT_OK) return;
  host_frame in(e.m, from, w, h);
  const size_t in_bytes = in.bytes;
  // Layout 0 is sized by hand as an I420 picture, since its payload holds pointers and not pixels.
  const size_t out_bytes =
      to == 0 ? size_t(w) * h * 3 / 2 : size_t(vela_video_payload_bytes(to, w, h));
  // Mean of read and written bytes: rgb32 to i420 at 1280x720 is (3686400 + 1382400) / 2 =
  // 2534400.
  const size_t copy_bytes = (in_bytes + out_bytes) / 2;
  std::vector<uint8_t> src(copy_bytes, 1), dst(copy_bytes);
  // Large enough for either end, because the peer may use the host block as source or as
  // destination.
  const size_t host_bytes = std::max(in_bytes, out_bytes);
  yuv_bufs bufs(w, h, host_bytes);
  std::vector<std::function<void()>> fns;
  // The functions capture locals by reference, so race has to finish before this scope ends. Their
  // order is fixed: vela at 0, memcpy at 1 and the peer, if there is one, at 2.
  fns.push_back([&] {
    vela_data* out = nullptr;
    // Making and releasing the output belongs to the timed call, whereas the peer writes to planes
    // that already exist.
    if (vfmt_format(ctx, in.data, &out) == VFMT_OK) vela_release_data(out);
  });
  fns.push_back([&] { std::memcpy(dst.data(), src.data(), copy_bytes); });
  if (peer) fns.push_back([&] { peer(bufs); });
  const std::vector<double> t = race(fns);
  // t has a third entry only when a peer was added, hence the test before t[2] is read.
  report(name, t[0], peer ? t[2] : 0, t[1], peer_name);
  vfmt_destroy(ctx);
}

void run_scale(env& e, int sw, int sh, int dw, int dh, const std::vector<std::string>& filters) {
  const std::string name = "scale " + std::to_string(sw) + "x" + std::to_string(sh) + " -> " +
                           std::to_string(dw) + "x" + std::to_string(dh);
  if (!selected(name, filters)) return;
  vscale_ctx* ctx = nullptr;
  if (vscale_create(e.inst, dw, dh, 0, &ctx) != VSCALE_OK) return;
  host_frame in(e.m, 0, sw, sh);
  // Half the sum of two I420 pictures, so 3 / 2 becomes 3 / 4: 1920x1080 to 960x540 gives (2073600
  // + 518400) * 3 / 4 = 1944000 bytes.
  const size_t copy_bytes = (size_t(sw) * sh + size_t(dw) * dh) * 3 / 4;
  std::vector<uint8_t> src(copy_bytes, 1), dst(copy_bytes);
  std::vector<std::function<void()>> fns;
  fns.push_back([&] {
    vela_data* out = nullptr;
    if (vscale_scale(ctx, in.data, &out) == VSCALE_OK) vela_release_data(out);
  });
  fns.push_back([&] { std::memcpy(dst.data(), src.data(), copy_bytes); });
#if VELA_HAVE_LIBYUV
  std::vector<uint8_t> s(size_t(sw) * sh * 3 / 2, 77), d(size_t(dw) * dh * 3 / 2);
  // The order of the modes fixes the result indexes below: box is t[2] and bilinear t[3].
  for (libyuv::FilterMode mode : {libyuv::kFilterBox, libyuv::kFilterBilinear}) {
    // mode is captured by value because the loop variable is gone by the time race calls the
    // function.
    fns.push_back([&, mode] {
      uint8_t* sy = s.data();
      uint8_t* dy = d.data();
      libyuv::I420Scale(sy, sw, sy + sw * sh, sw / 2, sy + sw * sh * 5 / 4, sw / 2, sw, sh, dy, dw,
                        dy + dw * dh, dw / 2, dy + dw * dh * 5 / 4, dw / 2, dw, dh, mode);
    });
  }
#endif
  const std::vector<double> t = race(fns);
  // With libyuv there are four results and two lines, both with the same vela and memcpy times;
  // without it just the first two entries exist.
  if (t.size() > 2) {
    report(name, t[0], t[2], t[1], "libyuv box");
    report(name, t[0], t[3], t[1], "libyuv bilinear");
  } else {
    report(name, t[0], 0, t[1], "");
  }
  vscale_destroy(ctx);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> filters(argv + 1, argv + argc);
  vela_module* m = vela_create_module(nullptr, nullptr);
  vfmt_module_init(m);
  vscale_module_init(m);
  vela_task_queue* q = vela_create_task_queue(m, nullptr, nullptr);
  vela_params* p = vela_create_params(m);
  vela_set_param_int(p, "vfmt.sub_type", 0);
  // This one instance also serves the scaling cases, since vscale_create is handed the same
  // e.inst. The output layout set above does not limit the cases, as run_format passes its own to
  // vfmt_create.
  env e{m, vela_create_inst_sync("video.format", q, p)};
  vela_release_params(p);
  const uint32_t flags = vela_cpu_flags();
  std::printf("vela kernels: %s\n", flags & VELA_CPU_SSSE3  ? "ssse3"
                                    : flags & VELA_CPU_SSE2 ? "sse2"
                                                            : "reference");
#if VELA_HAVE_LIBYUV
  // Has to come before the first race, or the peer would run at a higher instruction-set level
  // than vela.
  hold_libyuv_to(flags);
  const char* peer = "libyuv";
#else
  std::printf("libyuv not found: vela and memcpy only\n");
  const char* peer = "";
#endif
  std::printf("%-34s %9s %9s %7s %9s %6s\n", "case", "vela us", "peer us", "ratio", "memcpy",
              "speed");
  const int sizes[][2] = {{1280, 720}, {1920, 1080}};
  // Passes the peer through when libyuv is built in and gives an empty function otherwise, so the
  // calls below need no conditions of their own.
  auto peer_or_null = [](yuv_call c) {
#if VELA_HAVE_LIBYUV
    return c;
#else
    (void)c;
    return yuv_call();
#endif
  };
  for (const auto& s : sizes) {
    // Starts at 1, because layout 0 is the other end of the first two cases.
    for (int layout = 1; layout <= VELA_VIDEO_RGB565; ++layout) {
#if VELA_HAVE_LIBYUV
      yuv_call to = to_i420(layout), from = from_i420(layout);
#else
      yuv_call to, from;
#endif
      run_format(e, layout, 0, s[0], s[1], peer_or_null(to), peer, filters);
      run_format(e, 0, layout, s[0], s[1], peer_or_null(from), peer, filters);
      // For I420 itself these two cases would convert the layout to itself.
      if (layout != VELA_VIDEO_I420) {
        // The same peer as for layout 0: libyuv works on plane pointers, so it makes no difference
        // whether vela's planes are separate or packed.
        run_format(e, layout, VELA_VIDEO_I420, s[0], s[1], peer_or_null(to), peer, filters);
        run_format(e, VELA_VIDEO_I420, layout, s[0], s[1], peer_or_null(from), peer, filters);
      }
    }
    const int pairs[][2] = {{VELA_VIDEO_NV12, VELA_VIDEO_BGR32_UP},
                            {VELA_VIDEO_YUY2, VELA_VIDEO_BGR32_UP},
                            {VELA_VIDEO_BGR32_UP, VELA_VIDEO_NV12},
                            {VELA_VIDEO_YUY2, VELA_VIDEO_NV12}};
    for (const auto& pr : pairs) {
#if VELA_HAVE_LIBYUV
      // Each pair has its direct libyuv call in host_to_host; a pair added here without one would
      // be shown without a peer.
      yuv_call c = host_to_host(pr[0], pr[1]);
#else
      yuv_call c;
#endif
      run_format(e, pr[0], pr[1], s[0], s[1], peer_or_null(c), peer, filters);
    }
  }
  // Two halvings, two doublings and one reduction to two thirds, which does not map whole pixels
  // onto whole pixels.
  run_scale(e, 1920, 1080, 960, 540, filters);
  run_scale(e, 1280, 720, 640, 360, filters);
  run_scale(e, 960, 540, 1920, 1080, filters);
  run_scale(e, 640, 360, 1280, 720, filters);
  run_scale(e, 1920, 1080, 1280, 720, filters);
  // Comes last: the frames and contexts made inside run_format and run_scale are already released
  // when those return.
  vela_destroy_module(m);
  return 0;
}
