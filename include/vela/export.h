/* Export macro of the vela library. Every public function carries VELA_API;
 * everything else stays hidden. */
#ifndef VELA_EXPORT_H
#define VELA_EXPORT_H

#if defined(VELA_BUILDING_LIBRARY)
#define VELA_API __attribute__((visibility("default")))
#else
#define VELA_API
#endif

#ifdef __cplusplus
#define VELA_EXTERN_C_BEGIN extern "C" {
#define VELA_EXTERN_C_END }
#else
#define VELA_EXTERN_C_BEGIN
#define VELA_EXTERN_C_END
#endif

#endif /* VELA_EXPORT_H */
