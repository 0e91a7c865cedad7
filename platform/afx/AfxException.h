// The framework's exceptions, as the file and archive classes raise them. They are thrown by value
// and caught by reference; no code of ours lets one leave a Serialize or cross a library export.
#pragma once

#include "platform/afx/CString.h"

class CException {
public:
    virtual ~CException() = default;
};

class CFileException : public CException {
public:
    enum {
        none, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied,
        invalidFile, removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation,
        lockViolation, diskFull, endOfFile
    };
    CFileException() = default;
    CFileException(int cause, int osError, CString fileName)
        : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}

    int m_cause = none;
    int m_lOsError = 0;        // errno of the failing call, 0 when none
    CString m_strFileName;
};

class CArchiveException : public CException {
public:
    enum { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
    explicit CArchiveException(int cause = none) : m_cause(cause) {}

    int m_cause = none;
};
