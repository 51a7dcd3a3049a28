/* Preparation of the Birch flash interface at Init; each build has its own. */
#ifndef HAL_INIT_H
#define HAL_INIT_H

void HAL_INIT_ALL(void);

#endif
