#include "modules/video/vfmt_convert.h"

#include <cstring>

#include "modules/video/layout.h"
#include "modules/video/vfmt_kernels.h"

namespace {

constexpr int kInfoBytes = static_cast<int>(sizeof(vela_frame_info));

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
  if (t->sub_type < VELA_VIDEO_I420 || t->sub_type > VELA_VIDEO_RGB565) return VFMT_ERR_DATA_TYPE;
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

int to_yuv420(vela_module* m, vela_data* in, vela_data** out, bool force) {
  int vw, vh;
  if (!frame_ok(in, &vw, &vh)) return VFMT_ERR_DATA;
  const vela_frame_info* fi = frame_info(in);
  const int st = in->sub_type;

  if ((st == VELA_VIDEO_I420 || st == VELA_VIDEO_YV12) && !force && fi->crop_left == 0 &&
      fi->crop_top == 0 && fi->width % 16 == 0 && fi->height % 16 == 0 &&
      reinterpret_cast<uintptr_t>(in->payload) % 16 == 0) {
    vela_data* v =
        new_frame(m, in, VELA_VIDEO_YUV420, sizeof(vela_yuv420_planes), in, vfmt_release_ref);
    if (!v) return VFMT_ERR_NO_MEMORY;
    vela_addref_data(in);
    const size_t luma = static_cast<size_t>(fi->width) * fi->height;
    vela_yuv420_planes h;
    h.y_stride = fi->width;
    h.uv_stride = fi->width / 2;
    h.y = in->payload;
    uint8_t* second = h.y + luma;
    uint8_t* third = second + luma / 4;
    h.u = st == VELA_VIDEO_I420 ? second : third;
    h.v = st == VELA_VIDEO_I420 ? third : second;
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
  if (st == VELA_VIDEO_YUV420 || st == VELA_VIDEO_I420 || st == VELA_VIDEO_YV12) {
    const int cl = fi->crop_left, ct = fi->crop_top;
    const uint8_t *y, *u, *v;
    ptrdiff_t ys, uvs;
    if (st == VELA_VIDEO_YUV420) {
      vela_yuv420_planes src;
      std::memcpy(&src, in->payload, sizeof src);
      y = src.y, u = src.u, v = src.v;
      ys = src.y_stride, uvs = src.uv_stride;
    } else {
      const size_t luma = static_cast<size_t>(fi->width) * fi->height;
      y = in->payload;
      const uint8_t* second = y + luma;
      const uint8_t* third = second + luma / 4;
      u = st == VELA_VIDEO_I420 ? second : third;
      v = st == VELA_VIDEO_I420 ? third : second;
      ys = fi->width, uvs = fi->width / 2;
    }
    copy(y + ct * ys + cl, ys, dst.y, dst.y_stride, vw, vh);
    copy(u + (ct / 2) * uvs + cl / 2, uvs, dst.u, dst.uv_stride, vw / 2, vh / 2);
    copy(v + (ct / 2) * uvs + cl / 2, uvs, dst.v, dst.uv_stride, vw / 2, vh / 2);
  } else {
    const vfmt_frame src{fi, in->payload}, to{info_of(o), o->payload};
    vfmt_convert_funcs.convert[st + VFMT_SLOT_TO_YUV420](&src, &to);
  }
  *out = o;
  return VFMT_OK;
}

int from_yuv420(vela_module* m, const vfmt_target* t, vela_data* in, vela_data** out) {
  int vw, vh;
  if (!frame_ok(in, &vw, &vh)) return VFMT_ERR_DATA;
  const int e = t->line_width ? t->line_width : vw;
  if (e < vw) return VFMT_ERR_DATA;
  const uint64_t bytes = vela_video_payload_bytes(t->sub_type, e, vh);
  if (t->sub_type < VELA_VIDEO_I420 || t->sub_type > VELA_VIDEO_RGB565 || bytes == 0)
    return VFMT_ERR_DATA_TYPE;
  vela_data* o = new_frame(m, in, t->sub_type, bytes, nullptr, nullptr);
  if (!o) return VFMT_ERR_NO_MEMORY;
  vela_frame_info* f = info_of(o);
  f->width = e;
  f->height = vh;
  f->crop_left = f->crop_top = f->crop_bottom = 0;
  f->crop_right = e - vw;
  const vfmt_frame src{frame_info(in), in->payload}, to{f, o->payload};
  vfmt_convert_funcs.convert[t->sub_type + VFMT_SLOT_FROM_YUV420](&src, &to);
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
  vela_data* tmp = nullptr;
  const int rc = to_yuv420(m, in, &tmp, false);
  if (rc != VFMT_OK) return rc;
  const int rc2 = from_yuv420(m, t, tmp, out);
  vela_release_data(tmp);
  return rc2;
}
