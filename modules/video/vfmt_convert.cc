#include "modules/video/vfmt_convert.h"

#include <cstring>

#include "modules/video/layout.h"
#include "modules/video/vfmt_kernels.h"

namespace {

constexpr int kInfoBytes = static_cast<int>(sizeof(vela_frame_info));
// Rows of the layout-0 strip through which a conversion between two host
// layouts passes: a multiple of four, so that strips start on a group of the
// interlaced row pairing, and small enough to stay in the cache.
constexpr int kStripRows = 16;

// The frame description of a host buffer, or NULL when its info area is too
// small to hold one.
const vela_frame_info* frame_info(const vela_data* d) {
  if (!d->info || d->info_size < kInfoBytes) return nullptr;
  return static_cast<const vela_frame_info*>(d->info);
}

vela_frame_info* info_of(vela_data* d) {
  return static_cast<vela_frame_info*>(d->info);
}

// The size rules and the host-buffer checks, before any pixel is read: a
// sound size, crops that are not negative and a payload that holds the layout.
bool frame_ok(const vela_data* d, int* vw, int* vh) {
  const vela_frame_info* f = frame_info(d);
  if (!f || !vela_video_visible_size(f, vw, vh)) return false;
  if (d->payload_len < 0 || (d->payload_len > 0 && !d->payload)) return false;
  return vela_video_frame_fits(f, d->sub_type, static_cast<size_t>(d->payload_len));
}

bool host_layout(int sub_type) {
  return sub_type >= VELA_VIDEO_I420 && sub_type <= VELA_VIDEO_RGB565;
}
bool planar(int sub_type) {
  return sub_type == VELA_VIDEO_I420 || sub_type == VELA_VIDEO_YV12;
}

// Handed on as it is, or copied byte for byte: same layout and line width.
bool same_layout(const vfmt_target* t, const vela_data* in) {
  const vela_frame_info* fi = frame_info(in);
  return in->sub_type == t->sub_type && (t->line_width == 0 || (fi && t->line_width == fi->width));
}

// The checks of the step to layout 0: vw and vh of the frame on success.
int check_to_yuv420(const vela_data* in, int* vw, int* vh) {
  if (!frame_ok(in, vw, vh)) return VFMT_ERR_DATA;
  if (in->sub_type < VELA_VIDEO_YUV420 || in->sub_type > VELA_VIDEO_RGB565)
    return VFMT_ERR_DATA_TYPE;
  return VFMT_OK;
}

// The checks of the step from layout 0 for a visible width vw.
int check_from_yuv420(const vfmt_target* t, int vw) {
  const int e = t->line_width ? t->line_width : vw;
  if (e < vw) return VFMT_ERR_DATA;
  if (!host_layout(t->sub_type)) return VFMT_ERR_DATA_TYPE;
  return VFMT_OK;
}

vela_data* new_frame(vela_module* m, const vela_data* in, int sub_type, size_t payload_bytes,
                     vela_data* ref, vela_release_fn release) {
  if (payload_bytes > 0x7fffffff) return nullptr;
  vela_data* d =
      vela_create_data_ex(m, kInfoBytes, 0, static_cast<int>(payload_bytes), ref, release, nullptr);
  if (!d) return nullptr;
  d->type = VELA_DATA_VIDEO;
  d->sub_type = sub_type;
  d->time_stamp = in->time_stamp;
  std::memcpy(d->info, in->info, sizeof(vela_frame_info));
  return d;
}

// The release function of views: gives back the reference the view holds.
void vfmt_release_ref(void* ref_data, void*) {
  vela_release_data(static_cast<vela_data*>(ref_data));
}

// The layout-0 header of a planar picture of `width` x `height` stored
// without stride at `base` (I420, or YV12 whose second plane is V).
vela_yuv420_planes planar_header(uint8_t* base, int width, int height, bool yv12) {
  const size_t luma = vfmt_luma_bytes(width, height);
  vela_yuv420_planes h;
  h.y_stride = width;
  h.uv_stride = width / 2;
  h.y = base;
  uint8_t* second = base + luma;
  uint8_t* third = second + luma / 4;
  h.u = yv12 ? third : second;
  h.v = yv12 ? second : third;
  return h;
}

int to_yuv420(vela_module* m, vela_data* in, vela_data** out, bool force) {
  int vw, vh;
  if (!frame_ok(in, &vw, &vh)) return VFMT_ERR_DATA;
  const vela_frame_info* fi = frame_info(in);
  const int st = in->sub_type;

  if (planar(st) && !force && fi->crop_left == 0 && fi->crop_top == 0 && fi->width % 16 == 0 &&
      fi->height % 16 == 0 && reinterpret_cast<uintptr_t>(in->payload) % 16 == 0) {
    vela_data* v =
        new_frame(m, in, VELA_VIDEO_YUV420, sizeof(vela_yuv420_planes), in, vfmt_release_ref);
    if (!v) return VFMT_ERR_NO_MEMORY;
    vela_addref_data(in);
    const vela_yuv420_planes h =
        planar_header(in->payload, fi->width, fi->height, st == VELA_VIDEO_YV12);
    std::memcpy(v->payload, &h, sizeof h);
    *out = v;
    return VFMT_OK;
  }

  if (st < VELA_VIDEO_YUV420 || st > VELA_VIDEO_RGB565) return VFMT_ERR_DATA_TYPE;
  const int aw = vela_video_align16(vw), ah = vela_video_align16(vh);
  vela_data* o =
      new_frame(m, in, VELA_VIDEO_YUV420, vela_yuv420_frame_bytes(aw, ah), nullptr, nullptr);
  if (!o) return VFMT_ERR_NO_MEMORY;
  vela_yuv420_set_padded_size(info_of(o), vw, vh);
  vela_yuv420_place_planes(o->payload, aw, ah);
  vela_yuv420_planes dst;
  std::memcpy(&dst, o->payload, sizeof dst);
  const vfmt_copy_plane_fn copy = vfmt_convert_funcs.copy_plane;
  if (st == VELA_VIDEO_YUV420 || planar(st)) {
    const int cl = fi->crop_left, ct = fi->crop_top;
    vela_yuv420_planes src;
    if (st == VELA_VIDEO_YUV420)
      std::memcpy(&src, in->payload, sizeof src);
    else
      src = planar_header(in->payload, fi->width, fi->height, st == VELA_VIDEO_YV12);
    const ptrdiff_t ys = src.y_stride, uvs = src.uv_stride;
    copy(src.y + ct * ys + cl, ys, dst.y, dst.y_stride, vw, vh);
    copy(src.u + (ct / 2) * uvs + cl / 2, uvs, dst.u, dst.uv_stride, vw / 2, vh / 2);
    copy(src.v + (ct / 2) * uvs + cl / 2, uvs, dst.v, dst.uv_stride, vw / 2, vh / 2);
  } else {
    const vfmt_frame src{fi, in->payload}, to{info_of(o), o->payload};
    vfmt_convert_funcs.convert[st + VFMT_SLOT_TO_YUV420](&src, &to);
  }
  *out = o;
  return VFMT_OK;
}

// A layout 1..13 frame for the visible picture of `in` (vw x vh): rows of the
// line width, or of vw when none is set; its eleven info words from `in`.
int new_host_frame(vela_module* m, const vfmt_target* t, const vela_data* in, int vw, int vh,
                   vela_data** out) {
  const int e = t->line_width ? t->line_width : vw;
  if (e < vw) return VFMT_ERR_DATA;
  const uint64_t bytes = vela_video_payload_bytes(t->sub_type, e, vh);
  if (!host_layout(t->sub_type) || bytes == 0) return VFMT_ERR_DATA_TYPE;
  vela_data* o = new_frame(m, in, t->sub_type, bytes, nullptr, nullptr);
  if (!o) return VFMT_ERR_NO_MEMORY;
  vela_frame_info* f = info_of(o);
  f->width = e;
  f->height = vh;
  f->crop_left = f->crop_top = f->crop_bottom = 0;
  f->crop_right = e - vw;
  *out = o;
  return VFMT_OK;
}

int from_yuv420(vela_module* m, const vfmt_target* t, vela_data* in, vela_data** out) {
  int vw, vh;
  if (!frame_ok(in, &vw, &vh)) return VFMT_ERR_DATA;
  vela_data* o;
  const int rc = new_host_frame(m, t, in, vw, vh, &o);
  if (rc != VFMT_OK) return rc;
  const vfmt_frame src{frame_info(in), in->payload}, to{info_of(o), o->payload};
  vfmt_convert_funcs.convert[t->sub_type + VFMT_SLOT_FROM_YUV420](&src, &to);
  *out = o;
  return VFMT_OK;
}

// Rows s .. s + n - 1 of the output `o` (vh rows, a layout other than 1 and
// 2) as a frame the kernels write from its row 0.
vfmt_frame output_rows(vela_data* o, int vh, int s, int n) {
  const vela_frame_info* f = info_of(o);
  const size_t pitch = static_cast<size_t>(f->width) *
                       static_cast<size_t>(vela_video_bytes_per_pixel_x2(o->sub_type)) / 2;
  vfmt_frame r{f, o->payload};
  switch (o->sub_type) {
    case VELA_VIDEO_NV12:
    case VELA_VIDEO_NV21:
      r.payload = o->payload + static_cast<size_t>(s) * f->width;
      r.chroma = o->payload + vfmt_luma_bytes(f->width, vh) + static_cast<size_t>(s / 2) * f->width;
      break;
    case VELA_VIDEO_BGR32_UP:
    case VELA_VIDEO_BGR24_UP:
    case VELA_VIDEO_RGB565_UP:  // the bottom row is stored first
      r.payload = o->payload + static_cast<size_t>(vh - s - n) * pitch;
      break;
    default:
      r.payload = o->payload + static_cast<size_t>(s) * pitch;
      break;
  }
  return r;
}

// Between two host layouts of which neither is planar: strip by strip of
// rows through a small layout-0 strip, with the kernels and the rows of a
// whole-frame pass through layout 0.
int convert_in_strips(vela_module* m, vela_data* in, int vw, int vh, vela_data* o) {
  const int aw = vela_video_align16(vw);
  vela_data* strip =
      vela_create_data(m, 0, 0, static_cast<int>(vela_yuv420_frame_bytes(aw, kStripRows)));
  if (!strip) return VFMT_ERR_NO_MEMORY;
  vela_yuv420_place_planes(strip->payload, aw, kStripRows);
  const vela_frame_info* fi = frame_info(in);
  const vfmt_convert_fn to = vfmt_convert_funcs.convert[in->sub_type + VFMT_SLOT_TO_YUV420];
  const vfmt_convert_fn from = vfmt_convert_funcs.convert[o->sub_type + VFMT_SLOT_FROM_YUV420];
  for (int s = 0; s < vh; s += kStripRows) {
    const int n = vh - s < kStripRows ? vh - s : kStripRows;
    vela_frame_info rows = *fi;
    rows.crop_top = fi->crop_top + s;
    rows.crop_bottom = fi->height - rows.crop_top - n;
    vela_frame_info mid{};
    mid.width = aw;
    mid.height = n;
    mid.crop_right = aw - vw;
    mid.interlaced = fi->interlaced;
    const vfmt_frame src{&rows, in->payload}, tmp{&mid, strip->payload};
    const vfmt_frame dst = output_rows(o, vh, s, n);
    to(&src, &tmp);
    from(&tmp, &dst);
  }
  vela_release_data(strip);
  return VFMT_OK;
}

// The one-pass kernel between two of the layouts 3..7, or NULL.
vfmt_convert_fn repack_of(int from, int to) {
  const int a = from - VFMT_REPACK_FIRST, b = to - VFMT_REPACK_FIRST;
  if (a < 0 || a >= VFMT_REPACK_COUNT || b < 0 || b >= VFMT_REPACK_COUNT) return nullptr;
  return vfmt_convert_funcs.repack[a][b];
}

// Between two host layouts in one pass: a planar input is read through a
// layout-0 description of its own planes, a planar output written through one
// of its planes, semi-planar and packed 4:2:2 repack into each other; the
// rest goes in strips.
int host_to_host(vela_module* m, const vfmt_target* t, vela_data* in, vela_data** out) {
  int vw, vh;
  if (!frame_ok(in, &vw, &vh)) return VFMT_ERR_DATA;
  if (!host_layout(in->sub_type)) return VFMT_ERR_DATA_TYPE;
  vela_data* o;
  const int rc = new_host_frame(m, t, in, vw, vh, &o);
  if (rc != VFMT_OK) return rc;
  const vela_frame_info* fi = frame_info(in);
  if (planar(in->sub_type)) {
    vela_yuv420_planes h =
        planar_header(in->payload, fi->width, fi->height, in->sub_type == VELA_VIDEO_YV12);
    const vfmt_frame src{fi, reinterpret_cast<uint8_t*>(&h)}, to{info_of(o), o->payload};
    vfmt_convert_funcs.convert[t->sub_type + VFMT_SLOT_FROM_YUV420](&src, &to);
  } else if (planar(t->sub_type)) {
    const vela_frame_info* f = info_of(o);
    vela_yuv420_planes h = planar_header(o->payload, f->width, vh, t->sub_type == VELA_VIDEO_YV12);
    vela_frame_info whole{};  // the kernel writes from the planes' first sample
    whole.width = f->width;
    whole.height = vh;
    const vfmt_frame src{fi, in->payload}, to{&whole, reinterpret_cast<uint8_t*>(&h)};
    vfmt_convert_funcs.convert[in->sub_type + VFMT_SLOT_TO_YUV420](&src, &to);
  } else if (const vfmt_convert_fn direct = repack_of(in->sub_type, t->sub_type)) {
    const vfmt_frame src{fi, in->payload}, to{info_of(o), o->payload};
    direct(&src, &to);
  } else {
    const int r = convert_in_strips(m, in, vw, vh, o);
    if (r != VFMT_OK) {
      vela_release_data(o);
      return r;
    }
  }
  *out = o;
  return VFMT_OK;
}

// Same layout with force_copy on, layouts 1..13: a byte copy of the buffer.
int copy_frame(vela_module* m, vela_data* in, vela_data** out) {
  if (in->payload_len < 0) return VFMT_ERR_DATA;
  vela_data* o = vela_create_data(m, kInfoBytes, 0, in->payload_len);
  if (!o) return VFMT_ERR_NO_MEMORY;
  o->type = in->type;
  o->sub_type = in->sub_type;
  o->time_stamp = in->time_stamp;
  const int info = in->info ? (in->info_size < kInfoBytes ? in->info_size : kInfoBytes) : 0;
  if (info > 0) std::memcpy(o->info, in->info, static_cast<size_t>(info));
  if (in->payload_len > 0)
    std::memcpy(o->payload, in->payload, static_cast<size_t>(in->payload_len));
  *out = o;
  return VFMT_OK;
}

}  // namespace

int vfmt_check(const vfmt_target* t, const vela_data* in) {
  int vw, vh;
  if (same_layout(t, in)) {
    if (!t->force_copy) return VFMT_OK;
    if (t->sub_type != VELA_VIDEO_YUV420) return in->payload_len < 0 ? VFMT_ERR_DATA : VFMT_OK;
    return check_to_yuv420(in, &vw, &vh);
  }
  if (t->sub_type == VELA_VIDEO_YUV420) return check_to_yuv420(in, &vw, &vh);
  if (in->sub_type == VELA_VIDEO_YUV420)
    return frame_ok(in, &vw, &vh) ? check_from_yuv420(t, vw) : VFMT_ERR_DATA;
  const int rc = check_to_yuv420(in, &vw, &vh);
  return rc != VFMT_OK ? rc : check_from_yuv420(t, vw);
}

int vfmt_convert(vela_module* m, const vfmt_target* t, vela_data* in, vela_data** out) {
  *out = nullptr;
  vfmt_init_once();
  if (const int rc = vfmt_check(t, in); rc != VFMT_OK) return rc;
  if (same_layout(t, in)) {
    if (!t->force_copy) {
      vela_addref_data(in);
      *out = in;
      return VFMT_OK;
    }
    if (t->sub_type != VELA_VIDEO_YUV420) return copy_frame(m, in, out);
    return to_yuv420(m, in, out, true);
  }
  if (t->sub_type == VELA_VIDEO_YUV420) return to_yuv420(m, in, out, t->force_copy != 0);
  if (in->sub_type == VELA_VIDEO_YUV420) return from_yuv420(m, t, in, out);
  return host_to_host(m, t, in, out);
}
