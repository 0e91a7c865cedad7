// CAboutDlg: the about box (template 100) with the program's icon, name and version. It needs no
// code of its own: OK, Esc or its close box end it.
#pragma once

#include "program/ui/MainResources.h"
#include "platform/afx/Dialog.h"

class CAboutDlg : public CDialogEx {
public:
    enum { IDD = IDD_ABOUTBOX };

    CAboutDlg();

    static constexpr CRuntimeClass runtimeClass{"CAboutDlg", &CDialogEx::runtimeClass};
    const CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

    static const afx::MessageMap messageMap;
    const afx::MessageMap& GetMessageMap() const override { return messageMap; }
};
