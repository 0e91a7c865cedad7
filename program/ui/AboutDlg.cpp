/*
 * Builds the about box, whose empty message map leaves handling to CDialogEx.
 */
#include "program/ui/AboutDlg.h"

const afx::MessageMap CAboutDlg::messageMap = afx::MessageMap::Of<CAboutDlg, CDialogEx>();

CAboutDlg::CAboutDlg() : CDialogEx(AboutDialogTemplate()) {}
