/* A C program of another project, built against the installed request interface (pkg-config
 * klxqvapi): a Set and a Get against the stand-in service. */
#include <stdio.h>
#include <string.h>

#include <klxqv/api/KLXQVApi.h>

int main(void) {
    char answer[256];
    uint32_t length = sizeof answer;
    uint32_t status = KLXQVSetA("<device><mode>c</mode></device>", answer, &length, 0);
    if (status != KLXQV_OK) {
        fprintf(stderr, "c consumer: Set: status 0x%08X\n", (unsigned)status);
        return 1;
    }
    length = sizeof answer;
    status = KLXQVGetA("<device><mode/></device>", answer, &length, 0);
    if (status != KLXQV_OK || strcmp(answer, "<device><mode>c</mode></device>") != 0) {
        fprintf(stderr, "c consumer: Get: status 0x%08X, answer %s\n", (unsigned)status, answer);
        return 1;
    }
    Uninit();
    printf("c consumer: %s\n", answer);
    return 0;
}
