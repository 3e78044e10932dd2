[playlist]
NumberOfEntries=2
File1=http://127.0.0.1:1/gone
Title1=Nobody listens here
Length1=-1
File2=http://127.0.0.1:@ICECAST_PORT@/mp3
Title2=Rig MP3
Length2=-1
Version=2
