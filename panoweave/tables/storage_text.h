/* OpenCV storage files (XML) read with care. OpenCV's XML parser reads out
 * of bounds on some texts that end inside a tag or hold a zero byte, and
 * allocates a matrix at the size a node declares before it reads the
 * node's values; so the library reads a storage file only when its text
 * has the form in which OpenCV writes matrices, and a matrix only when its
 * data holds exactly the values its size declares. */
#ifndef PANOWEAVE_TABLES_STORAGE_TEXT_H
#define PANOWEAVE_TABLES_STORAGE_TEXT_H

#include <string>

#include <opencv2/core.hpp>

/* The text has the form in which OpenCV writes a document of matrices: the
 * XML declaration, the storage element, and only matrix elements holding
 * rows, cols, dt and whitespace-separated numbers (integers, reals as
 * OpenCV prints them, ".Inf", "-.Inf", ".Nan"), each closed by its own
 * name, then nothing but whitespace. None of the texts that trip OpenCV's
 * parser has this form. */
bool isMatrixStorageText(const std::string& text);

/* The matrix under node, when node is a matrix whose data holds exactly its
 * rows x cols x channels values and (unless type is negative) of that
 * type: true and *out set. false, *out untouched, for anything else; the
 * size is checked before OpenCV allocates. */
bool readMatrixNode(const cv::FileNode& node, int type, cv::Mat* out);

#endif
