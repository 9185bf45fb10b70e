// The format converter's kernels: the plane copy and the repacking slots are
// held against their reference versions byte for byte; the SSE2 colour slots,
// whose arithmetic differs by design, against the scalar model of their own
// formula. Payloads are exact-size guarded buffers; layout-0 outputs have
// their canaries right after the visible width (no version writes padding).
#include <cstring>
#include <memory>

#include "modules/video/layout.h"
#include "modules/video/vfmt_color.h"
#include "modules/video/vfmt_kernels.h"
#include "modules/video/vfmt_pack.h"
#include "platform/platform.h"
#include "tools/checkasm/checkasm.h"

namespace {

// Checks the kernels chosen for the current CPU flags against a reference or a scalar model over a
// handful of cropped, interlaced and padded frames, then times them if benchmarking is on. The
// family body fills one table with no flags and one with the real flags, and routes each slot by
// number: 0 is the plane copy, 1 to 11 produce layout 0, and the rest start from it. A separate
// matrix covers direct repacking between host layouts. Each checker builds guarded frames, runs
// the reference into b and the candidate into a, and compares. These names are indexed by slot, so
// their order has to follow the table.
const char* const kSlotNames[VFMT_SLOT_COUNT] = {
    "copy_plane",        "nv12_to_yuv420",    "nv21_to_yuv420",   "yuy2_to_yuv420",
    "yvyu_to_yuv420",    "uyvy_to_yuv420",    "bgr2yuv_bgr32_up", "bgr2yuv_bgr24_up",
    "bgr2yuv_rgb565_up", "bgr2yuv_rgb32",     "bgr2yuv_rgb24",    "bgr2yuv_rgb565",
    "yuv420_to_i420",    "yuv420_to_yv12",    "yuv420_to_nv12",   "yuv420_to_nv21",
    "yuv420_to_yuy2",    "yuv420_to_yvyu",    "yuv420_to_uyvy",   "yuv2bgr_bgr32_up",
    "yuv2bgr_bgr24_up",  "yuv2bgr_rgb565_up", "yuv2bgr_rgb32",    "yuv2bgr_rgb24",
    "yuv2bgr_rgb565"};

// Returns a model for the three "_up" slots in each direction and null for the others, which tells
// the caller to use the ordinary reference. The case numbers are positions in kSlotNames.
vfmt_convert_fn model_of(int slot) {
  switch (slot) {
    case 6:
      return vfmt_bgr2yuv_bgr32_up_model;
    case 7:
      return vfmt_bgr2yuv_bgr24_up_model;
    case 8:
      return vfmt_bgr2yuv_rgb565_up_model;
    case 19:
      return vfmt_yuv2bgr_bgr32_up_model;
    case 20:
      return vfmt_yuv2bgr_bgr24_up_model;
    case 21:
      return vfmt_yuv2bgr_rgb565_up_model;
    default:
      return nullptr;
  }
}

// vw and vh are the visible size; cl, ct, cr and cb are the left, top, right and bottom crops
// around it.
struct Geom {
  int vw, vh, cl, ct, cr, cb;
  bool interlaced;
};

// Visible and buffer sizes are all even, so halving them for chroma loses nothing; keep that when
// adding an entry. Odd crops such as 1 or 3 put the visible corner between chroma sample
// positions.
const Geom kGeoms[] = {{16, 16, 0, 0, 0, 0, false}, {18, 18, 1, 1, 1, 3, true},
                       {34, 20, 2, 4, 6, 0, false}, {34, 20, 3, 1, 1, 1, true},
                       {350, 18, 0, 2, 2, 0, true}, {1366, 16, 1, 0, 1, 0, false}};

// The buffer size is the visible size plus the crops: the second geometry, 18x18 with crops 1, 1,
// 1, 3, becomes a 20x22 buffer.
vela_frame_info info_for(const Geom& g) {
  vela_frame_info f{};
  f.width = g.vw + g.cl + g.cr;
  f.height = g.vh + g.ct + g.cb;
  f.crop_left = g.cl, f.crop_top = g.ct, f.crop_right = g.cr, f.crop_bottom = g.cb;
  f.interlaced = g.interlaced;
  return f;
}

// A layout-0 frame whose three planes are guarded buffers of exactly the
// visible size (outputs) or of the buffer size with padded strides (inputs).
struct Yuv420 {
  vela_frame_info info{};
  // The payload of a layout-0 frame is this small structure of strides and plane pointers, not the
  // samples, which stay in the guarded buffers.
  alignas(16) uint8_t header[sizeof(vela_yuv420_planes)];
  std::unique_ptr<checkasm::guarded_buf> y, u, v;

  // w and h set how much of each plane may be touched, while the strides come separately and may
  // be larger. The gap between them is where an overrun shows.
  Yuv420(const vela_frame_info& f, int w, int h, ptrdiff_t ys, ptrdiff_t uvs) : info(f) {
    y = std::make_unique<checkasm::guarded_buf>(w, h, ys);
    u = std::make_unique<checkasm::guarded_buf>(w / 2, h / 2, uvs);
    v = std::make_unique<checkasm::guarded_buf>(w / 2, h / 2, uvs);
    vela_yuv420_planes p{static_cast<int32_t>(ys), static_cast<int32_t>(uvs), y->data(), u->data(),
                         v->data()};
    std::memcpy(header, &p, sizeof p);
  }
  // The returned frame points at this object's info and header, so the object must stay alive and
  // in place while the frame is used.
  vfmt_frame frame() { return vfmt_frame{&info, header}; }
};

// A layout 1..13 frame in one flat guarded buffer of exactly its size.
struct Packed {
  vela_frame_info info{};
  std::unique_ptr<checkasm::guarded_buf> buf;
  int bytes;
  Packed(const vela_frame_info& f, int sub_type) : info(f) {
    bytes = static_cast<int>(vela_video_payload_bytes(sub_type, f.width, f.height));
    // The payload is treated as one row of its full length, so the guard begins right after its
    // last byte and not after each picture row.
    buf = std::make_unique<checkasm::guarded_buf>(bytes, 1, bytes);
  }
  vfmt_frame frame() { return vfmt_frame{&info, buf->data()}; }
};

void check_to_yuv420(int slot, vfmt_convert_fn cand, vfmt_convert_fn ref) {
  // Slot and layout numbers run in parallel: slot 1 reads layout 3 (nv12) and slot 5 reads layout
  // 7 (uyvy).
  const int layout = slot + 2;
  for (const Geom& g : kGeoms) {
    // Once a failure is recorded no further pattern runs, so the report describes the first bad
    // case and is not buried under later ones.
    for (int pat = 0; pat < checkasm::kPatterns && !checkasm::failed(); ++pat) {
      Packed in(info_for(g), layout);
      checkasm::fill_u8(in.buf->data(), in.bytes, in.bytes, 1, pat);
      vela_frame_info o{};
      vela_yuv420_set_padded_size(&o, g.vw, g.vh);
      // The strides come from the padded size in o, but the planes are only as large as the
      // visible picture. A kernel that rounds its width up to whole blocks therefore runs into the
      // canaries.
      Yuv420 a(o, g.vw, g.vh, o.width, o.width / 2), b(o, g.vw, g.vh, o.width, o.width / 2);
      vfmt_frame fi = in.frame(), fa = a.frame(), fb = b.frame();
      ref(&fi, &fb);
      cand(&fi, &fa);
      if (!in.buf->canaries_ok("input") || !a.y->canaries_ok("luma") || !a.u->canaries_ok("u") ||
          !a.v->canaries_ok("v") ||
          !checkasm::compare_2d("luma", b.y->data(), b.y->stride(), a.y->data(), a.y->stride(),
                                g.vw, g.vh) ||
          !checkasm::compare_2d("u", b.u->data(), b.u->stride(), a.u->data(), a.u->stride(),
                                g.vw / 2, g.vh / 2) ||
          !checkasm::compare_2d("v", b.v->data(), b.v->stride(), a.v->data(), a.v->stride(),
                                g.vw / 2, g.vh / 2)) {
        checkasm::fail("%dx%d crops %d,%d,%d,%d%s, pattern %s", g.vw, g.vh, g.cl, g.ct, g.cr, g.cb,
                       g.interlaced ? " interlaced" : "", checkasm::pattern_name(pat));
      }
    }
  }
  if (checkasm::bench_enabled()) {
    const Geom g{1280, 720, 0, 0, 0, 0, false};
    Packed in(info_for(g), layout);
    checkasm::fill_u8(in.buf->data(), in.bytes, in.bytes, 1, checkasm::kRandom);
    vela_frame_info o{};
    vela_yuv420_set_padded_size(&o, g.vw, g.vh);
    Yuv420 a(o, g.vw, g.vh, o.width, o.width / 2);
    vfmt_frame fi = in.frame(), fa = a.frame();
    checkasm::bench(ref, cand, &fi, &fa);
  }
}

void check_from_yuv420(int slot, vfmt_convert_fn cand, vfmt_convert_fn ref) {
  // Output slots lie 11 above their layout: slot 12 writes layout 1 (i420) and slot 18 writes
  // layout 7 (uyvy).
  const int layout = slot - 11;
  for (const Geom& g : kGeoms) {
    // An extra of 6 widens the output pitch without changing the visible picture: a 16-wide
    // geometry gets width 22 and a right crop of 6.
    for (int extra : {0, 6}) {
      for (int pat = 0; pat < checkasm::kPatterns && !checkasm::failed(); ++pat) {
        const vela_frame_info f = info_for(g);
        // The input strides exceed the row widths, by 5 for luma and 3 for chroma, so a kernel
        // that steps by the width reads the wrong samples. A 20-wide buffer gets strides 25 and
        // 13.
        Yuv420 in(f, f.width, f.height, f.width + 5, f.width / 2 + 3);
        checkasm::fill_u8(in.y->data(), in.y->stride(), f.width, f.height, pat);
        checkasm::fill_u8(in.u->data(), in.u->stride(), f.width / 2, f.height / 2, pat);
        checkasm::fill_u8(in.v->data(), in.v->stride(), f.width / 2, f.height / 2, pat);
        vela_frame_info o{};
        o.width = g.vw + extra;
        o.height = g.vh;
        o.crop_right = extra;
        Packed a(o, layout), b(o, layout);
        vfmt_frame fi = in.frame(), fa = a.frame(), fb = b.frame();
        ref(&fi, &fb);
        cand(&fi, &fa);
        // The comparison spans the whole payload, so the columns past the visible width count as
        // well as the picture.
        if (!a.buf->canaries_ok("output") ||
            !checkasm::compare_bytes("output", b.buf->data(), a.buf->data(), a.bytes)) {
          checkasm::fail("%dx%d crops %d,%d,%d,%d%s, pitch %d, pattern %s", g.vw, g.vh, g.cl, g.ct,
                         g.cr, g.cb, g.interlaced ? " interlaced" : "", o.width,
                         checkasm::pattern_name(pat));
        }
      }
    }
  }
  if (checkasm::bench_enabled()) {
    const vela_frame_info f = info_for({1280, 720, 0, 0, 0, 0, false});
    Yuv420 in(f, f.width, f.height, f.width, f.width / 2);
    Packed a(f, layout);
    vfmt_frame fi = in.frame(), fa = a.frame();
    checkasm::bench(ref, cand, &fi, &fa);
  }
}

// Indexed by layout number; the repack loop needs entries 3 to 7.
const char* const kLayoutNames[] = {"yuv420", "i420", "yv12", "nv12",
                                    "nv21",   "yuy2", "yvyu", "uyvy"};

// One pass between two of the layouts 3..7: host frames in, host frames out
// with a wider pitch too.
void check_repack(int from, int to, vfmt_convert_fn cand, vfmt_convert_fn ref) {
  for (const Geom& g : kGeoms) {
    for (int extra : {0, 6}) {
      for (int pat = 0; pat < checkasm::kPatterns && !checkasm::failed(); ++pat) {
        Packed in(info_for(g), from);
        checkasm::fill_u8(in.buf->data(), in.bytes, in.bytes, 1, pat);
        vela_frame_info o{};
        o.width = g.vw + extra;
        o.height = g.vh;
        // The added columns are declared as a right crop, so the visible size matches the input
        // and a kernel has to take its output pitch from the full width.
        o.crop_right = extra;
        Packed a(o, to), b(o, to);
        vfmt_frame fi = in.frame(), fa = a.frame(), fb = b.frame();
        ref(&fi, &fb);
        cand(&fi, &fa);
        if (!in.buf->canaries_ok("input") || !a.buf->canaries_ok("output") ||
            !checkasm::compare_bytes("output", b.buf->data(), a.buf->data(), a.bytes)) {
          checkasm::fail("%dx%d crops %d,%d,%d,%d%s, pitch %d, pattern %s", g.vw, g.vh, g.cl, g.ct,
                         g.cr, g.cb, g.interlaced ? " interlaced" : "", o.width,
                         checkasm::pattern_name(pat));
        }
      }
    }
  }
  if (checkasm::bench_enabled()) {
    const vela_frame_info f = info_for({1280, 720, 0, 0, 0, 0, false});
    Packed in(f, from), a(f, to);
    vfmt_frame fi = in.frame(), fa = a.frame();
    checkasm::bench(ref, cand, &fi, &fa);
  }
}

void check_copy_plane(vfmt_copy_plane_fn cand, vfmt_copy_plane_fn ref) {
  // The widths fall below, on and just above 8 and 16, where a block loop hands over to its tail,
  // with longer rows to exercise both together.
  for (int width : {1, 7, 8, 15, 16, 17, 33, 175, 350}) {
    for (int pat = 0; pat < checkasm::kPatterns && !checkasm::failed(); ++pat) {
      const int rows = 5;
      // Source and destination strides differ, by 3 and 1 over the width, so swapping them or
      // using one for both shows up in the second row.
      checkasm::guarded_buf src(width, rows, width + 3), a(width, rows, width + 1),
          b(width, rows, width + 1);
      checkasm::fill_u8(src.data(), src.stride(), width, rows, pat);
      ref(src.data(), src.stride(), b.data(), b.stride(), width, rows);
      cand(src.data(), src.stride(), a.data(), a.stride(), width, rows);
      if (!a.canaries_ok("plane") ||
          !checkasm::compare_2d("plane", b.data(), b.stride(), a.data(), a.stride(), width, rows))
        checkasm::fail("width %d, pattern %s", width, checkasm::pattern_name(pat));
    }
  }
  if (checkasm::bench_enabled()) {
    checkasm::guarded_buf src(1280, 720, 1280), dst(1280, 720, 1280);
    checkasm::bench(ref, cand, static_cast<const uint8_t*>(src.data()), ptrdiff_t{1280}, dst.data(),
                    ptrdiff_t{1280}, 1280, 720);
  }
}

}  // namespace

CHECKASM_FAMILY(vfmt) {
  vfmt_func_table c{}, t{};
  // Flags 0 select the baseline functions, which serve below to tell whether a slot was replaced
  // for this CPU.
  vfmt_fill_funcs(&c, 0);
  vfmt_fill_funcs(&t, checkasm::cpu_flags());
  if (auto* ref = checkasm::check_func(t.copy_plane, "vfmt_%s", kSlotNames[0]))
    check_copy_plane(t.copy_plane, ref);
  for (int slot = 1; slot < VFMT_SLOT_COUNT; ++slot) {
    vfmt_convert_fn cand = t.convert[slot];
    vfmt_convert_fn ref = nullptr;
    // The model applies only where the slot holds something other than the baseline function. With
    // the baseline still in place, its results follow the ordinary reference and not the model's
    // formula.
    if (cand != c.convert[slot] && model_of(slot))
      ref = checkasm::check_func_model(cand, model_of(slot), "vfmt_%s", kSlotNames[slot]);
    else
      ref = checkasm::check_func(cand, "vfmt_%s", kSlotNames[slot]);
    // A null reference means there is nothing to run for this slot, so the loop moves on without
    // counting it as a failure.
    if (!ref) continue;
    if (slot <= 11)
      check_to_yuv420(slot, cand, ref);
    else
      check_from_yuv420(slot, cand, ref);
  }
  for (int a = 0; a < VFMT_REPACK_COUNT; ++a)
    for (int b = 0; b < VFMT_REPACK_COUNT; ++b) {
      // The matrix counts from 0 while layouts start at VFMT_REPACK_FIRST, so the offset is added
      // before names or payload sizes are looked up.
      const int from = a + VFMT_REPACK_FIRST, to = b + VFMT_REPACK_FIRST;
      vfmt_convert_fn cand = t.repack[a][b];
      // Not every pair needs a direct kernel; an empty entry is skipped.
      if (!cand) continue;
      if (auto* ref = checkasm::check_func(cand, "vfmt_repack_%s_to_%s", kLayoutNames[from],
                                           kLayoutNames[to]))
        check_repack(from, to, cand, ref);
    }
  checkasm::report("vfmt");
}
