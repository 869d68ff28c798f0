/* A C program built against KLXQVApi.h and linked with the import library, as a Windows
 * application uses the DLL: the __stdcall declarations of the header must meet the decorated
 * symbols of the import library and the undecorated exports of the DLL. Exits 0 when every
 * call answered as documented; prints the first that did not. */
#include <stdio.h>
#include <string.h>

#include "api/KLXQVApi.h"

static int failures = 0;

static void Expect(const char* what, uint32_t got, uint32_t expected) {
    if (got != expected) {
        fprintf(stderr, "%s: 0x%08X, expected 0x%08X\n", what, (unsigned)got, (unsigned)expected);
        ++failures;
    }
}

int main(void) {
    char answer[16];
    KLXQVWideChar wideAnswer[16];
    uint32_t length = sizeof answer;
    uint32_t zero = 0;
    memset(answer, 0, sizeof answer);
    memset(wideAnswer, 0, sizeof wideAnswer);

    /* Argument checks answer without a service; a stack left unbalanced by a calling-convention
     * mismatch would show in the calls after them. */
    Expect("KLXQVGetA without a request", KLXQVGetA(NULL, answer, &length, 1), KLXQV_INVALID_ARGUMENT);
    Expect("KLXQVSetA with length 0", KLXQVSetA("<a/>", answer, &zero, 2), KLXQV_INVALID_ARGUMENT);
    Expect("KLXQVGetW without a length", KLXQVGetW(L"<a/>", wideAnswer, NULL, 3), KLXQV_INVALID_ARGUMENT);
    Expect("KLXQVSetW without an answer buffer", KLXQVSetW(L"<a/>", NULL, &length, 4), KLXQV_INVALID_ARGUMENT);
    Expect("KLXQVConfigFromFileA without a second text",
           KLXQVConfigFromFileA("a.xml", NULL, answer, &length, 5), KLXQV_INVALID_ARGUMENT);
    Expect("KLXQVConfigFromFileW with length 0",
           KLXQVConfigFromFileW(L"a.xml", L"/", wideAnswer, &zero, 6), KLXQV_INVALID_ARGUMENT);
    /* A request that is not well-formed is refused before any connection. */
    Expect("KLXQVGetA with a broken request", KLXQVGetA("<a>", answer, &length, 7), KLXQV_REQUEST_REFUSED);
    Expect("the length after the refusal", length, (uint32_t)sizeof answer);
    Uninit();
    return failures == 0 ? 0 : 1;
}
