# Copies the flag SVGs (and their licence) into the data folder when setup
# has fetched them; without them the till draws flags another way.
if(EXISTS "${FROM}/tj.svg")
  file(GLOB svgs "${FROM}/*.svg")
  file(COPY ${svgs} "${FROM}/LICENSE" DESTINATION "${TO}")
endif()
