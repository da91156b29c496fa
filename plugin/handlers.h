// The procedures that start-up registers with the host: the commands and the
// document notification handlers. The help command lives with the help links
// (help_links.cpp), the page-view handler with the page highlighting
// (page_highlight.cpp).
#pragma once

#include <cstdint>

#include "host_api.h"

void dovkOpenNonModalDialog(void* clientData);
void dovkZarvoTavikHelp(void* clientData);

void dovkPDDocDidOpen(HostPDDoc doc, std::int32_t error, void* clientData);
void dovkIgnoreNotification(void* clientData);
void dovkAVDocDidOpen(HostAVDoc doc, std::int32_t error, void* clientData);
void dovkAVDocWillClose(HostAVDoc doc, void* clientData);
void dovkAVPageViewDidChangeEx(HostPageView view, std::int16_t how, const std::int32_t* rect,
                               void* clientData);
void dovkAVAppRegisterForPageViewDrawingProc(HostPageView view, void* unused, void* clientData);

struct SearchInformation;
// Forgets the shown result's highlight rows (frees them).
void dovkUnRegisterHiliteDrawing(SearchInformation* record);
// Forgets the record's document: releases the engine, deletes a temporary
// copy of its index, frees its index path and level, clears the query.
void dovkForgetDocument(SearchInformation* record);
// Makes the record describe doc (an open document that is not in a special
// folder): its index and level; no request is read.
void dovkAdoptDocument(HostPDDoc doc, SearchInformation* record);
