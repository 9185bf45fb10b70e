// The scaler context: the plane-scaler table, the direct functions and the
// frame scaler shared by "video.scale" and the encoder.
#include "modules/video/vscale.h"

#include <cstring>
#include <mutex>
#include <new>

#include "modules/video/layout.h"

vscale_func_table vscale_funcs;

namespace {

void* inst_alloc_thunk(void* inst, size_t size) {
  return vela_inst_alloc(static_cast<vela_inst*>(inst), size);
}

// Frees both plane scalers and clears the references at once, so that a
// failed rebuild and a later destroy never free one twice.
void free_scalers(vscale_ctx* ctx) {
  vscale_plane_scaler* luma = ctx->luma;
  vscale_plane_scaler* chroma = ctx->chroma;
  ctx->luma = nullptr;
  ctx->chroma = nullptr;
  if (luma) vscale_funcs.free(ctx->inst, luma);
  if (chroma) vscale_funcs.free(ctx->inst, chroma);
}

// The checks every frame gets before a sample is read: the header and the
// info area are there, crops are not negative, the size follows the rules of
// vela/video.h and the visible rows fit the strides. The planes themselves
// are trusted (a view carries only the header).
bool frame_readable(const vela_data* in, const vela_frame_info** info, vela_yuv420_planes* planes,
                    int* vw, int* vh) {
  if (!in->info || in->info_size < static_cast<int32_t>(sizeof(vela_frame_info)) || !in->payload ||
      in->payload_len < static_cast<int32_t>(sizeof(vela_yuv420_planes)))
    return false;
  const auto* fi = static_cast<const vela_frame_info*>(in->info);
  if (fi->crop_left < 0 || fi->crop_top < 0 || fi->crop_right < 0 || fi->crop_bottom < 0)
    return false;
  int w, h;
  if (!vela_video_visible_size(fi, &w, &h)) return false;
  std::memcpy(planes, in->payload, sizeof *planes);
  // A visible row starts crop_left samples into its plane row and must end
  // within the stride.
  if (planes->y_stride < int64_t{fi->crop_left} + w ||
      planes->uv_stride < int64_t{fi->crop_left} / 2 + w / 2 || !planes->y || !planes->u ||
      !planes->v)
    return false;
  *info = fi;
  *vw = w;
  *vh = h;
  return true;
}

bool needs_rebuild(const vscale_ctx* ctx, int vw, int vh, const vela_yuv420_planes& p) {
  const vscale_plane_scaler* l = ctx->luma;
  const vscale_plane_scaler* c = ctx->chroma;
  return !l || !c || l->src_width != vw || l->src_height != vh || l->src_stride != p.y_stride ||
         c->src_stride != p.uv_stride || l->dst_width != ctx->width || l->dst_height != ctx->height;
}

int rebuild(vscale_ctx* ctx, int vw, int vh, const vela_yuv420_planes& p) {
  free_scalers(ctx);
  ctx->luma = vscale_funcs.create(ctx->inst, vw, vh, ctx->width, ctx->height, p.y_stride,
                                  ctx->aligned_width);
  ctx->chroma = vscale_funcs.create(ctx->inst, vw / 2, vh / 2, ctx->width / 2, ctx->height / 2,
                                    p.uv_stride, ctx->aligned_width / 2);
  if (!ctx->luma || !ctx->chroma) {
    free_scalers(ctx);
    return VSCALE_ERR_NO_MEMORY;
  }
  return 0;
}

// A layout-0 frame with its own 16-aligned planes at the context's size.
vela_data* new_frame(vscale_ctx* ctx, const vela_data* in, vela_yuv420_planes* planes) {
  const size_t bytes = vela_yuv420_frame_bytes(ctx->aligned_width, ctx->aligned_height);
  vela_data* out =
      vela_create_data(ctx->inst->module, sizeof(vela_frame_info), 0, static_cast<int>(bytes));
  if (!out) return nullptr;
  out->type = VELA_DATA_VIDEO;
  out->sub_type = VELA_VIDEO_YUV420;
  out->time_stamp = in->time_stamp;
  auto* info = static_cast<vela_frame_info*>(out->info);
  std::memcpy(info, in->info, sizeof *info);
  vela_yuv420_set_padded_size(info, ctx->width, ctx->height);
  vela_yuv420_place_planes(out->payload, ctx->aligned_width, ctx->aligned_height);
  std::memcpy(planes, out->payload, sizeof *planes);
  return out;
}

}  // namespace

void vscale_plane_free(vela_inst* inst, vscale_plane_scaler* s) {
  vela_inst_free(inst, s);
}
void sse2_vscale_plane_free(vela_inst* inst, vscale_plane_scaler* s) {
  vela_inst_free(inst, s);
}

vscale_plane_scaler* vscale_plane_create(vela_inst* inst, int sw, int sh, int dw, int dh,
                                         int src_stride, int dst_stride) {
  return vscale_plane_build_c(inst_alloc_thunk, inst, sw, sh, dw, dh, src_stride, dst_stride);
}

vscale_plane_scaler* sse2_vscale_plane_create(vela_inst* inst, int sw, int sh, int dw, int dh,
                                              int src_stride, int dst_stride) {
  return sse2_vscale_plane_build(inst_alloc_thunk, inst, sw, sh, dw, dh, src_stride, dst_stride);
}

void vscale_init_funcs(vscale_func_table* f, uint32_t flags) {
  f->create = vscale_plane_create;
  f->free = vscale_plane_free;
  f->scale = vscale_plane_scale;
  f->copy = vscale_plane_copy;
  if (!(flags & VELA_CPU_SSE2)) return;
  f->create = sse2_vscale_plane_create;
  f->free = sse2_vscale_plane_free;
  f->scale = sse2_vscale_plane_scale;
  if (!(flags & VELA_CPU_SSSE3)) return;
  f->scale = ssse3_vscale_plane_scale;
}

void vscale_funcs_once() {
  static std::once_flag once;
  std::call_once(once, [] { vscale_init_funcs(&vscale_funcs, vela_cpu_flags()); });
}

void vscale_set_size(vscale_ctx* ctx, int width, int height, int force_copy) {
  ctx->width = width;
  ctx->height = height;
  ctx->aligned_width = vela_video_align16(width);
  ctx->aligned_height = vela_video_align16(height);
  ctx->pad_right = ctx->aligned_width - width;
  ctx->pad_bottom = ctx->aligned_height - height;
  ctx->luma_size = ctx->aligned_width * ctx->aligned_height;
  ctx->force_copy = force_copy;
}

int vscale_create(vela_inst* inst, int width, int height, int force_copy, vscale_ctx** out) {
  vscale_funcs_once();
  if (!vela_inst_valid(inst) || !out) return VSCALE_ERR_HANDLE;
  if (!vscale_size_ok(width) || !vscale_size_ok(height)) return VSCALE_ERR_PARAMS;
  void* mem = vela_inst_alloc(inst, sizeof(vscale_ctx));
  if (!mem) return VSCALE_ERR_NO_MEMORY;
  // The block comes zeroed; the atomics and the lock start from zero too.
  auto* ctx = new (mem) vscale_ctx{};
  ctx->inst = inst;
  vscale_set_size(ctx, width, height, force_copy);
  *out = ctx;
  return 0;
}

void vscale_destroy(vscale_ctx* ctx) {
  if (!ctx) return;
  free_scalers(ctx);
  vela_inst* inst = ctx->inst;
  vela_fifo_clear(inst, &ctx->queue);  // empty unless a module forgot to drain; frees spare nodes
  ctx->~vscale_ctx();
  vela_inst_free(inst, ctx);
}

int vscale_scale(vscale_ctx* ctx, vela_data* in, vela_data** out) {
  if (!ctx || !in || !out) return VSCALE_ERR_HANDLE;
  return vscale_scale_frame(ctx, in, out);
}

int vscale_check_frame(const vela_data* in) {
  if (in->type != VELA_DATA_VIDEO || in->sub_type != VELA_VIDEO_YUV420) return VSCALE_ERR_DATA_TYPE;
  const vela_frame_info* info;
  vela_yuv420_planes planes;
  int vw, vh;
  return frame_readable(in, &info, &planes, &vw, &vh) ? 0 : VSCALE_ERR_DATA;
}

int vscale_scale_frame(vscale_ctx* ctx, vela_data* in, vela_data** out) {
  if (in->type != VELA_DATA_VIDEO || in->sub_type != VELA_VIDEO_YUV420) return VSCALE_ERR_DATA_TYPE;
  const vela_frame_info* info;
  vela_yuv420_planes src;
  int vw, vh;
  if (!frame_readable(in, &info, &src, &vw, &vh)) return VSCALE_ERR_DATA;
  if (needs_rebuild(ctx, vw, vh, src)) {
    const int r = rebuild(ctx, vw, vh, src);
    if (r) return r;
  }
  const bool same = vw == ctx->width && vh == ctx->height;
  if (same && !ctx->force_copy) {
    vela_addref_data(in);
    *out = in;
    return 0;
  }
  vela_yuv420_planes dst;
  vela_data* frame = new_frame(ctx, in, &dst);
  if (!frame) return VSCALE_ERR_NO_MEMORY;
  const ptrdiff_t luma_off =
      static_cast<ptrdiff_t>(info->crop_top) * src.y_stride + info->crop_left;
  const ptrdiff_t chroma_off =
      static_cast<ptrdiff_t>(info->crop_top / 2) * src.uv_stride + info->crop_left / 2;
  const vscale_plane_scale_fn run = same ? vscale_funcs.copy : vscale_funcs.scale;
  run(ctx->luma, src.y + luma_off, dst.y);
  run(ctx->chroma, src.u + chroma_off, dst.u);
  run(ctx->chroma, src.v + chroma_off, dst.v);
  *out = frame;
  return 0;
}
