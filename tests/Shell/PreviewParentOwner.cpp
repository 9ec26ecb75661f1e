// A program that owns a window for the preview to live in and then ends without destroying it,
// as a display-settings program may: "PreviewParentOwner.exe RECORD EVENT" makes a visible popup
// window of 152 x 112, writes its handle in decimal to the file RECORD, and ends (ExitProcess,
// its window left as it is) once the named event EVENT is set.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    HANDLE end = CreateEventA(nullptr, TRUE, FALSE, argv[2]);
    HWND window = CreateWindowExA(WS_EX_TOPMOST, "Static", "", WS_POPUP | WS_VISIBLE, 40, 40, 152, 112, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!end || !window)
        return 1;
    if (FILE* record = fopen(argv[1], "w"))
    {
        fprintf(record, "%llu", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
        fclose(record);
    }
    while (MsgWaitForMultipleObjects(1, &end, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
    }
    ExitProcess(0);
}
