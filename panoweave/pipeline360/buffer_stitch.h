/* Helpers of the buffer-based stitches of the older SDK (Stitch_NTSDK.h):
 * four lens pictures of one exposure read and turned, checked against
 * g_native_ifa's source size, corrected in place and handed as pixel
 * pointers to one lens-row fusion. */
#ifndef PANOWEAVE_PIPELINE360_BUFFER_STITCH_H
#define PANOWEAVE_PIPELINE360_BUFFER_STITCH_H

/* Optical-flow margins of the lens-row seams from the widest fusion M the
 * cylinder allows: w10 = trunc(0.1 M); inner = w10 rounded up to even,
 * outer = 2 w10. */
struct FlowMargins {
    int inner;
    int outer;
};
FlowMargins flowMargins(int maxFusionWidth);

#endif
