/* Pictures read and handled a few at a time, each on a thread of its own:
 * the fusions of several exposures load or park all their pictures at once,
 * but never start more threads than a batch holds. */
#ifndef PANOWEAVE_PHOTOMETRIC_PICTURE_BATCHES_H
#define PANOWEAVE_PHOTOMETRIC_PICTURE_BATCHES_H

#include <functional>

#include <opencv2/core.hpp>

/* Runs job(0) .. job(count - 1), batchSize at a time, each on a thread of
 * its own (a thread that cannot be started runs its job inline); a batch is
 * joined before the next one starts. An exception a job ends with is caught
 * and dropped, so a job that must report a failure catches its own. */
void runInBatches(int count, int batchSize, const std::function<void(int index)>& job);

/* The picture file at path decoded as 8-bit BGR into a large-picture buffer,
 * a JPEG strictly (decodeColourPicture); empty when the file cannot be read
 * or does not decode cleanly. */
cv::Mat readColourPicture(const char* path);

#endif
