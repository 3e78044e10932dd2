[playlist]
NumberOfEntries=2
File1=http://127.0.0.1:@ICECAST_PORT@/mp3
Title1=Rig MP3
Length1=-1
File2=http://127.0.0.1:@ICECAST_PORT@/aac
Title2=Rig AAC
Length2=-1
Version=2
