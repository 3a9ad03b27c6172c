// The result lines that the main window shows after a job. They are chosen
// by the interface language in code rather than through the catalogues.
#ifndef PARVEX_RESULTTEXT_H
#define PARVEX_RESULTTEXT_H

#include <QString>

// Line for a job whose okCount files all succeeded.
QString successResultLine(int language, int workType, unsigned okCount);

// Line for a job in which okCount files succeeded and failCount did not.
QString failureResultLine(int language, int workType, unsigned okCount, unsigned failCount);

#endif
