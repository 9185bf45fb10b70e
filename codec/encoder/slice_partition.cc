/*
 * Sizes a picture's slices to the available workers and queues them on the pending list. The
 * picture overload gathers groups, thread count and setting, then calls the list overload, which
 * settles one slice count for all groups before cutting each. Records are reused from 0, so the
 * previous picture's slices must be finished with by then.
 */
#include "codec/encoder/slice_partition.h"

#include "codec/core/h264_ctx.h"
#include "codec/core/picture.h"
#include "codec/core/slice_group_map.h"
#include "codec/encoder/settings.h"
#include "runtime/module_services.h"

namespace {

void append(h264enc_slice_list* list, int32_t first_mb, int32_t mb_count) {
  if (mb_count <= 0 || list->next_record >= H264ENC_SLICE_RECORDS) return;
  h264enc_slice_desc* d = &list->records[list->next_record++];
  d->first_mb = first_mb;
  d->mb_count = mb_count;
  vela_list_push_tail(&list->pending, &d->node.link);
}

}  // namespace

void h264enc_partition_slices(h264enc_slice_list* list, const h264_sg_members* groups,
                              int group_count, int thread_records, bool small_nal) {
  // Unlinked, the last picture's records can be linked again.
  while (vela_list_pop_head(&list->pending)) continue;
  list->next_record = 0;
  if (group_count <= 0) return;
  int n = 1;
  if (!small_nal) {
    const int workers = thread_records > 1 ? thread_records - 1 : 1;
    n = workers / group_count;
    // With 9 thread records and 2 groups, 8 workers give n = 4, doubled to 8; at 1620 macroblocks
    // the loop below lowers it to 5, since 1620 / 10 = 162.
    n = n > 1 ? 2 * n : 1;
    while (n > 1 && group_count * n > H264ENC_SLICE_RECORDS) n--;
    int64_t total = 0;
    for (int g = 0; g < group_count; g++) total += groups[g].count;
    while (n > 1 && total / (group_count * n) < H264ENC_SLICE_MIN_MBS) n--;
  }
  for (int g = 0; g < group_count; g++) {
    const int32_t count = groups[g].count;
    // Rounding up can use fewer than n slices: 5 macroblocks with n = 4 give sizes 2, 2, 1.
    const int32_t size = (count + n - 1) / n;
    for (int j = 0; j < n && j * size < count; j++) {
      const int32_t start = j * size;
      append(list, groups[g].mbs[start], count - start < size ? count - start : size);
    }
  }
}

void h264enc_partition_slices(h264_picture* pic, h264_ctx* ctx) {
  const h264_slice_group_map* map = pic->group_map;
  // Field pictures without field groups use the frame groups.
  const h264_sg_members* groups =
      (pic->flags & H264_PIC_FIELD) && map->field_groups ? map->field_groups : map->frame_groups;
  const int records =
      ctx->inst ? ctx->inst->queue->thread_count.load(std::memory_order_relaxed) : 1;
  h264enc_partition_slices(&ctx->enc_slices, groups, map->num_slice_groups, records,
                           ctx->enc_settings[H264ENC_SMALL_NALU_SIZE] != 0);
}
